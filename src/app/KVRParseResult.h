#pragma once
// What a parser of received bytes returns: the value, or why the input was refused. It reads like a
// std::optional (bool test, *, ->), so a caller that drops the input can log reason() once where it drops.
#include <optional>
#include <string>
#include <utility>

template <class T>
class KVRParseResult {
public:
    KVRParseResult(T value) : value_(std::move(value)) {}  // NOLINT: a parsed value converts implicitly

    static KVRParseResult refused(std::string reason) {
        KVRParseResult r;
        r.reason_ = std::move(reason);
        return r;
    }

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& value() & { return value_.value(); }
    const T& value() const& { return value_.value(); }

    // Empty when the value is there.
    const std::string& reason() const { return reason_; }
    // The value as an optional, for callers that only ask whether there was one.
    std::optional<T> optional() && { return std::move(value_); }

private:
    KVRParseResult() = default;
    std::optional<T> value_;
    std::string reason_;
};
