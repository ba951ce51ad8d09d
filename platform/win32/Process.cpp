// The Win32 process runner: CreateProcessW with a command line built from
// the argument vector by the quoting rules the C runtime uses to split it
// again (so a file name stays one argument), hidden, without a console
// window, no inherited handles, no PATH search. Waits in turns of up to
// 50 ms; ends the child with TerminateProcess (exit code -1). The child is
// put in a job object that ends it when its last handle closes: ours, which
// the system closes when this program ends in any way, so no avrdude goes on
// writing a board for a program that is gone.
#include "platform/Process.h"

#include "platform/win32/WideText.h"

#include <windows.h>

namespace platform {

namespace {


// One argument quoted so that CommandLineToArgvW / the C runtime give it back
// unchanged: backslashes are doubled only before a double quote.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += arg[i];
        }
    }
    line += L'"';
}

// A job whose processes end when the job's last handle is closed.
struct KillOnCloseJob {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    KillOnCloseJob()
    {
        if (!job) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(job);
            job = nullptr;
        }
    }
    ~KillOnCloseJob()
    {
        if (job) ::CloseHandle(job);
    }
    KillOnCloseJob(const KillOnCloseJob&) = delete;
    KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;
};

void endChild(HANDLE process)
{
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process, static_cast<UINT>(-1));
        ::WaitForSingleObject(process, 5000);
    }
}

class Win32ProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingDir, const std::function<bool()>& whileRunning) override
    {
        ProcessResult result;
        const std::wstring app = widen(program);
        std::wstring line;
        appendQuoted(line, app);
        for (const auto& a : arguments) {
            line += L' ';
            appendQuoted(line, widen(a));
        }
        const std::wstring dir = widen(workingDir);

        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        const KillOnCloseJob job;
        // Started suspended, so that it runs only inside the job.
        if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE,
                              CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                              nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi))
            return result;
        if (job.job) ::AssignProcessToJobObject(job.job, pi.hProcess);
        ::ResumeThread(pi.hThread);
        result.started = true;
        ::CloseHandle(pi.hThread);

        try {
            while (::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
                if (whileRunning && !whileRunning()) {
                    endChild(pi.hProcess);
                    ::CloseHandle(pi.hProcess);
                    result.endedByUs = true;
                    result.exitCode = -1;
                    return result;
                }
            }
        } catch (...) {
            endChild(pi.hProcess);
            ::CloseHandle(pi.hProcess);
            throw;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hProcess);
        result.exitCode = static_cast<int>(code);
        return result;
    }
};

}  // namespace

std::unique_ptr<ProcessRunner> makeSystemProcessRunner() { return std::make_unique<Win32ProcessRunner>(); }

}  // namespace platform
