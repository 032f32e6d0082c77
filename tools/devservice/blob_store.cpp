#include "devservice/blob_store.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "base/files.h"
#include "base/result.h"

namespace brenvale::devservice {

namespace {

class Memory : public BlobStore {
 public:
  base::Error Put(const std::string& name, Blob data) override {
    Blob replaced;  // freed after the lock is let go
    std::lock_guard lock(mu_);
    replaced = std::exchange(blobs_[name], std::move(data));
    return {};
  }
  Blob Get(const std::string& name) const override {
    std::lock_guard lock(mu_);
    auto it = blobs_.find(name);
    return it == blobs_.end() ? nullptr : it->second;
  }
  void Remove(const std::string& name) override {
    Blob gone;  // freed after the lock is let go
    std::lock_guard lock(mu_);
    if (auto it = blobs_.find(name); it != blobs_.end()) {
      gone = std::move(it->second);
      blobs_.erase(it);
    }
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Blob> blobs_;
};

class Folder : public BlobStore {
 public:
  explicit Folder(std::string dir) : dir_(std::move(dir)) {}
  base::Error Put(const std::string& name, Blob data) override {
    return base::WriteFileDurable(dir_ + "/" + name, *data, 0600);
  }
  // Each Put writes a new file and renames it into place, so a reader sees a whole
  // blob or none.
  Blob Get(const std::string& name) const override {
    auto fd = base::OpenNoFollow(dir_ + "/" + name);
    if (!fd.ok()) return nullptr;
    std::string out;
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd->get(), buf, sizeof buf);
      if (n < 0) return nullptr;
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return std::make_shared<const std::string>(std::move(out));
  }
  void Remove(const std::string& name) override { ::unlink((dir_ + "/" + name).c_str()); }

 private:
  std::string dir_;
};

}  // namespace

std::string JoinBlobs(const std::vector<Blob>& blobs) {
  size_t size = 0;
  for (const Blob& blob : blobs) size += blob->size();
  std::string out;
  out.reserve(size);
  for (const Blob& blob : blobs) out += *blob;
  return out;
}

std::unique_ptr<BlobStore> MemoryBlobStore() { return std::make_unique<Memory>(); }

base::Result<std::unique_ptr<BlobStore>> FolderBlobStore(const std::string& dir) {
  if (auto err = base::PrivateDirectory(dir)) return err;
  return std::unique_ptr<BlobStore>(std::make_unique<Folder>(dir));
}

// Upload ids are made by this service (hex), so they are safe as file names.
std::string PartBlob(const std::string& upload_id, int part_number) {
  return upload_id + "." + std::to_string(part_number) + ".part";
}

std::string PhotoPieceBlob(const std::string& upload_id, int part_number) {
  return upload_id + ".jpg." + std::to_string(part_number);
}

std::string PhotoBlob(const std::string& upload_id) { return upload_id + ".jpg"; }

}  // namespace brenvale::devservice
