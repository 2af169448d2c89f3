#pragma once

#include <QDateTime>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::testing {

// A line of the service's log as it must read: the local time to the second, then the text.
inline std::string log_line_at(double epoch_seconds, const std::string& text) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epoch_seconds))
               .toString("yyyy-MM-dd HH:mm:ss")
               .toStdString() +
           " " + text;
}

// The lines written to `out` since the last call, a line each; `out` is emptied.
inline std::vector<std::string> take_lines(std::ostringstream& out) {
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    out.str("");
    return lines;
}

} // namespace zentavo::testing
