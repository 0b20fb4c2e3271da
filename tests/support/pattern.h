// Tarvok chess engine.
// Regular expressions (std::regex's default grammar) for the tests that check the shape of a line.
// <regex> costs more to compile than anything else the tests include, several times over under
// the sanitizers, so it is built here once instead of in every test file that matches lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Pattern {
public:
    explicit Pattern(const std::string& expression);

    // Whether all of text matches (std::regex_match); groups, when given, receives the whole
    // match and then each group's text, empty for a group that took no part.
    bool matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;

    // text with every match replaced by format, where $1 stands for the first group
    // (std::regex_replace).
    std::string replace_all(const std::string& text, const std::string& format) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};
