// Catches the lines of the diagnostic log while it lives, through the telnet logger sink, so a
// test reads exactly what the log wrote, whatever sinks the program has chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QvxLogCapture {
public:
    QvxLogCapture();
    ~QvxLogCapture();
    QvxLogCapture(const QvxLogCapture &) = delete;
    QvxLogCapture &operator=(const QvxLogCapture &) = delete;

    const std::vector<std::string> &Lines() const { return lines_; }
    bool Has(const std::string &line) const;
    void Clear() { lines_.clear(); }

private:
    static void Take(void *self, const char *text, std::size_t length);
    std::vector<std::string> lines_;
    std::uint32_t options_;
};
