#include "devservice/blob_store.h"

#include <unistd.h>

#include "base/files.h"
#include "base/result.h"

namespace brenvale::devservice {

namespace {

class Memory : public BlobStore {
 public:
  base::Error Put(const std::string& name, std::string data) override {
    blobs_[name] = std::move(data);
    return {};
  }
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = blobs_.find(name);
    if (it == blobs_.end()) return std::nullopt;
    return it->second;
  }
  void Remove(const std::string& name) override { blobs_.erase(name); }

 private:
  std::map<std::string, std::string> blobs_;
};

class Folder : public BlobStore {
 public:
  explicit Folder(std::string dir) : dir_(std::move(dir)) {}
  base::Error Put(const std::string& name, std::string data) override {
    return base::WriteFileDurable(dir_ + "/" + name, data, 0600);
  }
  std::optional<std::string> Get(const std::string& name) const override {
    auto fd = base::OpenNoFollow(dir_ + "/" + name);
    if (!fd.ok()) return std::nullopt;
    std::string out;
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd->get(), buf, sizeof buf);
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void Remove(const std::string& name) override { ::unlink((dir_ + "/" + name).c_str()); }

 private:
  std::string dir_;
};

}  // namespace

std::unique_ptr<BlobStore> MemoryBlobStore() { return std::make_unique<Memory>(); }

base::Result<std::unique_ptr<BlobStore>> FolderBlobStore(const std::string& dir) {
  if (auto err = base::PrivateDirectory(dir)) return err;
  return std::unique_ptr<BlobStore>(std::make_unique<Folder>(dir));
}

// Upload ids are made by this service (hex), so they are safe as file names.
std::string PartBlob(const std::string& upload_id, int part_number) {
  return upload_id + "." + std::to_string(part_number) + ".part";
}

std::string PhotoBlob(const std::string& upload_id) { return upload_id + ".jpg"; }

}  // namespace brenvale::devservice
