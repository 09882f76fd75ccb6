// The one exception type of the program's error unwinding.
//
// A command error, an OrFail allocation failure or a raised file error unwinds to the innermost
// recovery point (the main loop's two, or CBF_CallWithErrorTrap). The message has already been
// shown or queued by the raiser; the exception carries the identifier and its insert strings so
// that the recovery point can answer remote clients and scripts.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

class HostErrorUnwind : public std::exception {
public:
    HostErrorUnwind() = default;
    explicit HostErrorUnwind(std::string id, std::vector<std::string> inserts = {})
        : id_(std::move(id)), inserts_(std::move(inserts)) {}

    const std::string &Id() const { return id_; }
    const std::vector<std::string> &Inserts() const { return inserts_; }
    const char *what() const noexcept override { return id_.empty() ? "error unwind" : id_.c_str(); }

private:
    std::string id_;
    std::vector<std::string> inserts_;
};

// Unwinds to the innermost recovery point without showing anything further.
[[noreturn]] inline void HOST_Unwind(std::string id = {}, std::vector<std::string> inserts = {}) {
    throw HostErrorUnwind(std::move(id), std::move(inserts));
}
