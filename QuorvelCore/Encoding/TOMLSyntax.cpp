#include "QuorvelCore/Encoding/TOMLSyntax.h"

#include <toml++/toml.h>

namespace quorvel::TOMLSyntax {

namespace {

std::string located(const toml::parse_error& error) {
    const toml::source_position begin = error.source().begin;
    return "line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column) + ": " +
           std::string(error.description());
}

void collect(const toml::table& table, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const auto& [key, node] : table) {
        const std::string name = prefix + std::string(key.str());
        if (const auto* text = node.as_string()) {
            out.emplace(name, text->get());
        } else if (const auto* array = node.as_array()) {
            if (!array->empty()) {
                if (const auto* first = array->get(0)->as_string()) {
                    out.emplace(name, first->get());
                }
            }
        } else if (const auto* inner = node.as_table()) {
            collect(*inner, name + ".", out);
        }
    }
}

} // namespace

std::optional<std::string> problem(std::string_view text) {
    try {
        (void)toml::parse(text);
        return std::nullopt;
    } catch (const toml::parse_error& error) {
        return located(error);
    }
}

TableTexts tableTexts(std::string_view text, const std::vector<std::string>& path) {
    TableTexts read;
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& error) {
        read.problem = located(error);
        return read;
    }
    const toml::table* table = &root;
    for (const std::string& key : path) {
        const toml::node* node = table->get(key);
        table = node != nullptr ? node->as_table() : nullptr;
        if (table == nullptr) {
            return read;
        }
    }
    read.present = true;
    collect(*table, "", read.texts);
    return read;
}

} // namespace quorvel::TOMLSyntax
