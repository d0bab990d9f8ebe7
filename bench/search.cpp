// Area-code search speed, run by hand: the built door scans a 100,000-line list for one
// area code, beside `grep -c` of the same key over the same file. The caller's side of the
// line is read and thrown away; the page length is 0, so nothing pauses, but for the search's
// 16-bit match counter coming round to 0 after 65,536 matches, where it asks "More:" as the
// 16-bit program does: the bench answers Y and goes on.
//
//   build/bench_search [lines]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// Paired with states by index: entry 6 is 703 in VA.
const char* const areas[] = {"201", "212", "303", "415", "503", "617", "703", "804", "916", "919"};
const char* const states[] = {"NJ", "NY", "CO", "CA", "OR", "MA", "VA", "VA", "CA", "NC"};

// The fixed seed gives the same list on every run, so timings can be compared between runs.
void write_list(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    unsigned seed = 12345;
    char line[128];
    for (int i = 0; i < lines; ++i) {
        // Unsigned arithmetic wraps at 32 bits. The index comes from the upper half because the
        // low bits of such a generator repeat quickly. The first step gives 3554416254, whose
        // upper half is 54236, so the first line gets index 6, area code 703.
        seed = seed * 1103515245u + 12345u;
        int a = int((seed >> 16) % 10);
        // Each line is 83 bytes with its CR LF, well within the buffer. For i = 7 the number ends
        // in 0107, the letter is Q, the 9 is left blank and the last two flags are both V.
        std::snprintf(line, sizeof line, "%s-555-01%02d %s %-28s %c    %c%c%c Sysop %05d, files and mail\r\n", areas[a],
                      i % 100, states[a], "Benchmark Board", "ABCDGOPQSTWX"[i % 12], (i % 3) ? ' ' : '9',
                      "HVUFM "[i % 6], "HVUFM "[(i / 6) % 6], i % 100000);
        out << line;
    }
}

void write_callinfo(const std::string& path) {
    // Index 0 stays unused so that l[n] is line n of the file; entries not set go out as empty
    // lines.
    std::vector<std::string> l(39);
    l[1] = "BENCH CALLER";
    l[2] = "0";
    l[5] = "600";
    l[6] = "COLOR";
    l[8] = "42";
    l[23] = "0";  // page length: never pause
    l[29] = "R";
    l[30] = "COM1";
    l[32] = "2400";
    std::ofstream out(path, std::ios::binary);
    for (int i = 1; i <= 38; ++i) out << l[i] << "\r\n";
}

// Reads the caller's side until one of `texts` has come (its index, and `tail` keeps what
// follows it) or the door went quiet for 60 s (-1).
int read_until_one_of(int fd, std::initializer_list<const char*> texts, std::string& tail) {
    char buf[65536];
    auto last = clock_type::now();
    for (;;) {
        int which = 0;
        for (const char* text : texts) {
            size_t at = tail.find(text);
            if (at != std::string::npos) {
                tail.erase(0, at + std::strlen(text));
                return which;
            }
            ++which;
        }
        if (tail.size() > 4096) tail.erase(0, tail.size() - 1024);  // keep a window, not the whole output
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return -1;
            tail.append(buf, size_t(n));
            last = clock_type::now();
        } else if (seconds_since(last) > 60) {
            return -1;
        }
    }
}

bool read_until(int fd, const char* text, std::string& tail) { return read_until_one_of(fd, {text}, tail) == 0; }

void send(int fd, const std::string& s) {
    if (write(fd, s.data(), s.size()) != ssize_t(s.size())) std::perror("write");
}

}  // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string dir = (std::filesystem::temp_directory_path() / ("tolmec-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    write_list(dir + "/USBBS.LST", lines);
    write_callinfo(dir + "/CALLINFO.BBS");
    std::filesystem::copy_file(std::string(TOLMEC_DATA) + "/menu.ans", dir + "/menu.ans");
    const std::string key = "703";

    // grep over the same file.
    auto g0 = clock_type::now();
    std::string cmd = "grep -c '^" + key + "' " + dir + "/USBBS.LST > " + dir + "/grep.out";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "grep failed\n");
    double grep_s = seconds_since(g0);
    std::ifstream gin(dir + "/grep.out");
    long grep_count = 0;
    gin >> grep_count;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        fcntl(pair[1], F_SETFD, 0);
        std::string com = "TOLMEC_COM1=fd:" + std::to_string(pair[1]);
        char* env[] = {const_cast<char*>("TOLMEC_CONSOLE=none"), com.data(), nullptr};
        char* args[] = {const_cast<char*>(TOLMEC1P), const_cast<char*>("CALLINFO.BBS"), nullptr};
        execve(TOLMEC1P, args, env);
        _exit(127);
    }
    close(pair[1]);
    int fd = pair[0];
    std::string tail;
    bool ok = read_until(fd, "Press any key....", tail);
    send(fd, " ");
    ok = ok && read_until(fd, "continue: ", tail);
    send(fd, "\r");
    ok = ok && read_until(fd, "Command? ", tail);
    send(fd, "A\r");
    ok = ok && read_until(fd, "Area Code: ", tail);
    tail.clear();
    auto d0 = clock_type::now();
    send(fd, key + "\r");
    int pauses = 0;
    while (ok) {
        int got = read_until_one_of(fd, {"End Of List.", "More: (Y)es or (N)o? "}, tail);
        if (got != 1) {
            ok = got == 0;
            break;
        }
        ++pauses;
        send(fd, "Y\r");
    }
    double door_s = seconds_since(d0);
    send(fd, " X\r");
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);

    if (!ok) {
        std::fprintf(stderr, "the door did not finish the search\n");
        return 1;
    }
    std::printf("list: %d lines, key %s (%ld matching lines, %d \"More:\" at the counter's wrap)\n", lines, key.c_str(),
                grep_count, pauses);
    std::printf("door area-code search: %.3f s\n", door_s);
    std::printf("grep -c:               %.3f s\n", grep_s);
    std::printf("ratio door/grep:       %.1fx\n", grep_s > 0 ? door_s / grep_s : 0.0);
    return 0;
}
