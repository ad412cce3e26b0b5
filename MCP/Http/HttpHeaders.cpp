#include "MCP/Http/HttpHeaders.h"

#include <algorithm>

namespace quorvel::mcp {
namespace {

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
    : fields_(fields) {}

bool HttpHeaders::sameName(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                     [](char a, char b) { return lowered(a) == lowered(b); });
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.push_back(Field{std::move(name), std::move(value)});
}

void HttpHeaders::set(std::string name, std::string value) {
    remove(name);
    add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [name](const Field& field) { return sameName(field.name, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& field : fields_) {
        if (!sameName(field.name, name)) {
            continue;
        }
        if (value) {
            *value += ", ";
            *value += field.value;
        } else {
            value = field.value;
        }
    }
    return value;
}

bool HttpHeaders::contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [name](const Field& field) { return sameName(field.name, name); });
}

} // namespace quorvel::mcp
