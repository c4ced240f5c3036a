// The run time's length-prefixed string: capacity 1 to 255, a longer text is cut on store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Capacity = 255> class PString {
    static_assert(Capacity >= 1 && Capacity <= 255, "a PString holds 1 to 255 characters");

  public:
    static constexpr std::size_t capacity = Capacity;

    constexpr PString() = default;
    // Copies only the characters in use: a text is often short and its field always 255 long.
    constexpr PString(const PString& other) { assign(other.view()); }
    constexpr PString& operator=(const PString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    constexpr PString(std::string_view text) { assign(text); } // NOLINT: stores as the run time does
    constexpr PString(const char* text) { assign(std::string_view(text)); }
    template <std::size_t Other>
    constexpr PString(const PString<Other>& other) { // NOLINT: a shorter field cuts
        assign(other.view());
    }
    template <std::size_t Other> constexpr PString& operator=(const PString<Other>& other) {
        assign(other.view());
        return *this;
    }
    constexpr PString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    constexpr PString& operator=(const char* text) {
        assign(std::string_view(text));
        return *this;
    }

    constexpr void assign(std::string_view text) {
        length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
        for (std::size_t i = 0; i < length_; ++i) text_[i] = text[i];
    }
    // Appends as far as the capacity allows; the rest is cut.
    constexpr PString& append(std::string_view text) {
        std::size_t room = Capacity - length_;
        std::size_t n = std::min(room, text.size());
        for (std::size_t i = 0; i < n; ++i) text_[length_ + i] = text[i];
        length_ = static_cast<std::uint8_t>(length_ + n);
        return *this;
    }
    constexpr PString& append(char c) {
        if (length_ < Capacity) text_[length_++] = c;
        return *this;
    }
    constexpr PString& operator+=(std::string_view text) { return append(text); }
    constexpr PString& operator+=(char c) { return append(c); }

    constexpr void clear() { length_ = 0; }
    constexpr void resize(std::size_t n) { length_ = static_cast<std::uint8_t>(std::min(n, std::size_t(length_))); }
    // Removes the first character (type-ahead queues take from the front).
    constexpr char popFront() {
        char c = text_[0];
        for (std::size_t i = 1; i < length_; ++i) text_[i - 1] = text_[i];
        --length_;
        return c;
    }
    constexpr void popBack() {
        if (length_ > 0) --length_;
    }

    constexpr std::size_t size() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    constexpr char operator[](std::size_t i) const { return text_[i]; }
    constexpr char& operator[](std::size_t i) { return text_[i]; }
    constexpr char back() const { return text_[length_ - 1]; }
    constexpr std::string_view view() const { return std::string_view(text_, length_); }
    constexpr operator std::string_view() const { return view(); } // NOLINT
    std::string str() const { return std::string(view()); }

    friend constexpr bool operator==(const PString& a, std::string_view b) { return a.view() == b; }

  private:
    std::uint8_t length_ = 0;
    char text_[Capacity]; // only the first length_ characters have a value
};

using String255 = PString<255>;
