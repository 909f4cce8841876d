// Text that must not outlive its use, such as a password: moved, never copied, and overwritten
// before its memory is given back.
#pragma once

#include <string.h>

#include <string>
#include <string_view>
#include <utility>

namespace cobalune {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      Wipe();
      text_ = std::move(other.text_);
      other.Wipe();
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(); }

  const char* c_str() const { return text_.c_str(); }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

  // Overwrites the whole buffer, the bytes past the text included, and empties it.
  void Wipe() {
    text_.resize(text_.capacity());
    explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace cobalune
