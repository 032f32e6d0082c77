/*
 * Builds and searches errors as shared nodes, where the node's address, not its text, decides
 * whether two errors are the same.
 */
#include "base/error.h"

namespace brenvale::base {

Error Error::New(std::string text) {
  auto node = std::make_shared<detail::ErrorNode>();
  node->text = std::move(text);
  return Error(std::move(node));
}

Error Error::Wrap(std::string text, std::vector<Error> wrapped) {
  auto node = std::make_shared<detail::ErrorNode>();
  node->text = std::move(text);
  node->wrapped = std::move(wrapped);
  return Error(std::move(node));
}

const std::string& Error::Message() const {
  static const std::string empty;
  return node_ ? node_->text : empty;
}

bool Error::Is(const Error& target) const {
  // Success matches only success; when just one side is empty the answer is false.
  if (!node_ || !target.node_) return node_ == target.node_;
  if (node_ == target.node_) return true;
  for (const auto& inner : node_->wrapped) {
    if (inner.Is(target)) return true;
  }
  return false;
}

}  // namespace brenvale::base
