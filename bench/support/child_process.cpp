/*
 * Runs shell-free child commands by fork and exec and reads each child's user and system CPU time
 * from wait4, beside wall time taken around it. compareCpuWithMpv alternates one run of our
 * command with one run of mpv and keeps both CPU figures for the median. makeLecture1080p encodes
 * the test lecture with ffmpeg once and then reuses it from the temp folder.
 */
#include "child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velcarion::bench {

namespace {
double seconds(const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; }
} // namespace

Run measure(const std::vector<std::string> &command)
{
    // These pointers point into the strings of command, which stay alive until execvp; execvp
    // takes char * but does not change them.
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    timeval start{};
    gettimeofday(&start, nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // Reached only if execvp failed; _exit skips the copied parent's atexit handlers and stdio
        // flushing, and code 127 makes the comparison stop.
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0)
        return run;
    timeval end{};
    gettimeofday(&end, nullptr);
    // The rusage filled by wait4 covers this child alone, plus any descendants it waited for, so
    // other processes' load is not counted.
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.wallSeconds = seconds(end) - seconds(start);
    // A child killed by a signal reports 128 plus the signal number, for example 137 for SIGKILL.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value, e.g. {1, 2, 3, 4} gives 3; an empty
    // list gives 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

QString makeLecture1080p()
{
    const QString path = QDir::temp().filePath(QStringLiteral("velcarion-bench-lecture-1080p-20s.mp4"));
    // ffmpeg writes to a .part.mp4 file that is renamed only after success, so a non-empty file at
    // path is a finished encode.
    if (QFileInfo(path).size() > 0)
        return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
                  QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-preset"), QStringLiteral("medium"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                  path + QStringLiteral(".part.mp4")});
    // Allows the encode up to ten minutes; a timeout or a nonzero exit ends the whole benchmark.
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        std::exit(1);
    }
    QFile::rename(path + QStringLiteral(".part.mp4"), path);
    return path;
}

std::vector<std::string> mpvCommand(const std::string &size, const std::string &file)
{
    return {"mpv", "--no-config", "--really-quiet", "--vo=gpu", "--gpu-api=opengl",
            "--gpu-sw=yes", // llvmpipe is the only OpenGL here; libmpv takes it unasked
            "--hwdec=auto", "--ao=null", "--keep-open=no", "--force-window=yes",
            "--geometry=" + size, "--autofit=" + size, file};
}

bool compareCpuWithMpv(int runs, const char *label, const std::function<std::vector<std::string>()> &ours,
                       const std::vector<std::string> &mpv, CpuRuns &result)
{
    for (int i = 0; i < runs; ++i) {
        const Run o = measure(ours());
        std::printf("%s run %d: cpu %.2f s, wall %.2f s, exit %d\n", label, i + 1, o.cpuSeconds, o.wallSeconds, o.status);
        const Run m = measure(mpv);
        std::printf("mpv  run %d: cpu %.2f s, wall %.2f s, exit %d\n", i + 1, m.cpuSeconds, m.wallSeconds, m.status);
        std::fflush(stdout);
        // A nonzero exit from either command stops the comparison before that pair is recorded,
        // leaving only the earlier runs in result.
        if (o.status != 0 || m.status != 0)
            return false;
        result.ours.push_back(o.cpuSeconds);
        result.mpv.push_back(m.cpuSeconds);
    }
    return true;
}

} // namespace velcarion::bench
