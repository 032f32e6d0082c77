// Error values shared by every package: a cheap, immutable value that is empty on
// success. Fixed errors are recognised by identity (Is), also after being wrapped
// with added context; typed errors carry data that callers fetch with As<T>().
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brenvale::base {

class Error;

namespace detail {

// One node of an error chain. Identity is the node's address.
struct ErrorNode {
  virtual ~ErrorNode() = default;
  std::string text;
  std::vector<Error> wrapped;  // errors this one wraps ("%w")
};

template <typename T>
struct TypedNode : ErrorNode {
  T value;
};

}  // namespace detail

class Error {
 public:
  // The empty (success) value.
  Error() = default;

  // A new error with its own identity. Use for fixed error values:
  //   inline const Error ErrChanged = Error::New("source unavailable or changed");
  static Error New(std::string text);

  // A typed error; T must provide `std::string Message() const`.
  template <typename T>
  static Error Make(T value) {
    auto node = std::make_shared<detail::TypedNode<T>>();
    node->text = value.Message();
    node->value = std::move(value);
    return Error(std::move(node));
  }

  // A new error with the given text that wraps the given errors, so that Is and
  // As see through it. Used by Errorf.
  static Error Wrap(std::string text, std::vector<Error> wrapped);

  bool ok() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }

  // The full text, "" for success.
  const std::string& Message() const;

  // True when this error is target or wraps it (depth first, like errors.Is).
  bool Is(const Error& target) const;

  // The first typed value of type T in the chain, or nullptr.
  template <typename T>
  const T* As() const {
    if (!node_) return nullptr;
    if (auto typed = dynamic_cast<const detail::TypedNode<T>*>(node_.get())) return &typed->value;
    for (const auto& inner : node_->wrapped) {
      if (const T* found = inner.As<T>()) return found;
    }
    return nullptr;
  }

  // Errors compare equal when they are the same value (same identity).
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  explicit Error(std::shared_ptr<const detail::ErrorNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const detail::ErrorNode> node_;
};

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }

template <typename T>
const T* As(const Error& err) {
  return err.As<T>();
}

namespace detail {
inline void collectErrors(std::vector<Error>&) {}
template <typename A, typename... Rest>
void collectErrors(std::vector<Error>& out, const A& first, const Rest&... rest) {
  if constexpr (std::is_same_v<std::decay_t<A>, Error>) {
    if (first) out.push_back(first);
  }
  collectErrors(out, rest...);
}
}  // namespace detail

// Formats like fmt::format; every Error argument is printed as its message and is
// wrapped, so Errorf("{}: {}", ErrVersion, 12) reads "…: 12" and Is(…, ErrVersion).
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::vector<Error> wrapped;
  detail::collectErrors(wrapped, args...);
  std::string text = fmt::format(format, std::forward<Args>(args)...);
  return Error::Wrap(std::move(text), std::move(wrapped));
}

}  // namespace brenvale::base

template <>
struct fmt::formatter<brenvale::base::Error> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const brenvale::base::Error& err, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Message(), ctx);
  }
};
