// BoundedString: a string with a capacity fixed at construction, its memory
// from a memory resource.
//
// Text beyond the capacity throws std::bad_alloc; the string never grows.
// Compares by content with other BoundedStrings and with string views.
#ifndef ORX_MEMORY_BOUNDED_STRING_H
#define ORX_MEMORY_BOUNDED_STRING_H

#include <cstddef>
#include <string_view>

#include "orx/memory/bounded_vector.h"

namespace orx::memory {

class BoundedString {
  public:
    using size_type = std::size_t;

    // A string holding `text`, with room for max(capacity, text.size()) characters.
    explicit BoundedString(std::string_view text = {}, size_type capacity = 0U,
                           pmr::memory_resource* resource = pmr::GetDefaultResource())
        : chars_{(capacity > text.size() ? capacity : text.size()) + 1U, resource} {
        for (const char c : text) {
            chars_.push_back(c);
        }
        chars_.push_back('\0');
    }

    void append(std::string_view text) {
        if (size() + text.size() > capacity()) {
            throw std::bad_alloc{};
        }
        chars_.pop_back();
        for (const char c : text) {
            chars_.push_back(c);
        }
        chars_.push_back('\0');
    }

    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), size()}; }
    [[nodiscard]] const char* c_str() const noexcept { return chars_.data(); }
    [[nodiscard]] size_type size() const noexcept { return chars_.size() - 1U; }
    [[nodiscard]] size_type capacity() const noexcept { return chars_.capacity() - 1U; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0U; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT

    friend bool operator==(const BoundedString& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator!=(const BoundedString& a, std::string_view b) noexcept {
        return a.view() != b;
    }
    friend bool operator==(const BoundedString& a, const BoundedString& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator!=(const BoundedString& a, const BoundedString& b) noexcept {
        return a.view() != b.view();
    }
    friend bool operator<(const BoundedString& a, const BoundedString& b) noexcept {
        return a.view() < b.view();
    }
    friend bool operator<(const BoundedString& a, std::string_view b) noexcept {
        return a.view() < b;
    }
    friend bool operator<(std::string_view a, const BoundedString& b) noexcept {
        return a < b.view();
    }

  private:
    BoundedVector<char> chars_;  // the characters and a terminating NUL
};

}  // namespace orx::memory

#endif  // ORX_MEMORY_BOUNDED_STRING_H
