// A value that tells its listeners when it changes (the form model's fields).
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace form {

template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Listeners run only when the value really changes (as a control's
    // OnChange does), on the calling thread.
    void set(T value)
    {
        if (value == value_) return;
        value_ = std::move(value);
        for (const auto& listener : listeners_) listener(value_);
    }

    void onChange(std::function<void(const T&)> listener) { listeners_.push_back(std::move(listener)); }

private:
    T value_{};
    std::vector<std::function<void(const T&)>> listeners_;
};

}  // namespace form
