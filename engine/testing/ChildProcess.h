#pragma once

// A python3 child process for tests that talk to a service the project
// ships (the reference web service, the reference lobby): its first line on
// stdout names what it took (ports) and is read with a bounded wait; Stop,
// or the destructor, ends it. Header only.

#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace travik::test
{

class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<char*> argv{const_cast<char*>("python3")};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        while (m_line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                break;
            char buffer[128];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_line.append(buffer, static_cast<size_t>(n));
        }
        close(out[0]);
    }
    ~ChildProcess() { Stop(); }
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const std::string& FirstLine() const { return m_line; }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

} // namespace travik::test
