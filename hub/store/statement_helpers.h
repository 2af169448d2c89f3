#pragma once

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <cstdint>
#include <optional>
#include <string>

// What the store's files share for running their cached statements (hub/store/*.cpp only).
namespace zentavo::hub {

// A cached statement is reset when its use ends, also after a failure, so that it holds no
// read transaction open and is ready for the next bind.
class ResetOnExit {
public:
    explicit ResetOnExit(SQLite::Statement& statement)
        : statement_(statement) {}
    ~ResetOnExit() { statement_.tryReset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    SQLite::Statement& statement_;
};

inline void bind_optional(SQLite::Statement& query, int index,
                          const std::optional<std::int64_t>& value) {
    if (value)
        query.bind(index, *value);
    else
        query.bind(index);
}

inline void bind_optional(SQLite::Statement& query, int index, const std::optional<double>& value) {
    if (value)
        query.bind(index, *value);
    else
        query.bind(index);
}

inline std::optional<std::int64_t> optional_int(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getInt64();
}

inline std::optional<double> optional_real(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

inline std::optional<std::string> optional_text(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getString();
}

// The record of the first row of a query bound to one key; none when there is no row.
template <typename Record, typename Key>
std::optional<Record> first_row(SQLite::Statement& query, const Key& key,
                                Record (*read)(const SQLite::Statement&)) {
    ResetOnExit reset(query);
    query.bind(1, key);
    if (!query.executeStep())
        return std::nullopt;
    return read(query);
}

} // namespace zentavo::hub
