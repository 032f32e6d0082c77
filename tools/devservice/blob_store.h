// Where received part bytes and assembled photos live: in memory, or in a private
// folder beside the state file so that they survive a restart.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace brenvale::devservice {

class BlobStore {
 public:
  virtual ~BlobStore() = default;
  virtual base::Error Put(const std::string& name, std::string data) = 0;
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  virtual void Remove(const std::string& name) = 0;
};

std::unique_ptr<BlobStore> MemoryBlobStore();
// Blobs as files in dir (created private when missing), written durably.
base::Result<std::unique_ptr<BlobStore>> FolderBlobStore(const std::string& dir);

// Blob names.
std::string PartBlob(const std::string& upload_id, int part_number);
std::string PhotoBlob(const std::string& upload_id);

}  // namespace brenvale::devservice
