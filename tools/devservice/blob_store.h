// Where received part bytes and assembled photos live: in memory, or in a private
// folder beside the state file so that they survive a restart. Stores are safe to use
// from several request threads without the service lock, so that moving and hashing
// large bodies never holds up the other requests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace brenvale::devservice {

// Shared, never copied: a photo of 100 MB is handed around by reference.
using Blob = std::shared_ptr<const std::string>;

class BlobStore {
 public:
  virtual ~BlobStore() = default;
  virtual base::Error Put(const std::string& name, Blob data) = 0;
  // nullptr when there is no such blob.
  virtual Blob Get(const std::string& name) const = 0;
  virtual void Remove(const std::string& name) = 0;
};

// The blobs one after another.
std::string JoinBlobs(const std::vector<Blob>& blobs);

std::unique_ptr<BlobStore> MemoryBlobStore();
// Blobs as files in dir (created private when missing), written durably.
base::Result<std::unique_ptr<BlobStore>> FolderBlobStore(const std::string& dir);

// Blob names. A completed photo is kept as the pieces it was received in.
std::string PartBlob(const std::string& upload_id, int part_number);
std::string PhotoPieceBlob(const std::string& upload_id, int part_number);
// The whole photo in one blob, as state folders of earlier versions hold it.
std::string PhotoBlob(const std::string& upload_id);

}  // namespace brenvale::devservice
