// Tarvok chess engine.
// The one file of the tests that builds std::regex.
#include "support/pattern.h"

#include <regex>

// Holds the compiled expression behind a shared pointer to const, so copies of a Pattern share one
// std::regex.
struct Pattern::Compiled {
    std::regex regex;
};

Pattern::Pattern(const std::string& expression)
    : compiled_(std::make_shared<const Compiled>(Compiled{std::regex(expression)})) {}

bool Pattern::matches(const std::string& text, std::vector<std::string>* groups) const {
    std::smatch m;
    if (!std::regex_match(text, m, compiled_->regex)) return false;
    // A failed match has already returned, so groups then keeps what the caller had in it.
    if (groups != nullptr) {
        groups->clear();
        for (const auto& group : m) groups->push_back(group.str());
    }
    return true;
}

std::string Pattern::replace_all(const std::string& text, const std::string& format) const {
    return std::regex_replace(text, compiled_->regex, format);
}
