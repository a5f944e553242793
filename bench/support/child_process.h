#pragma once
// What the playback benchmarks share: the 20 s 1080p lecture they play, a child program's own CPU
// time, and Debian's mpv set up as our player sets up libmpv.

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace velcarion::bench {

struct Run {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int status = -1;
};

// Runs a program to its end and reports its own CPU time (user + system, its threads included).
Run measure(const std::vector<std::string> &command);
double median(std::vector<double> values);
// A 20 s 1080p H.264 lecture with sound, made once with ffmpeg into the temporary folder.
QString makeLecture1080p();
// mpv playing file once in a window of size ("1280x720"): OpenGL renderer, hwdec auto, no audio device.
std::vector<std::string> mpvCommand(const std::string &size, const std::string &file);

// The CPU seconds of each run of ours and of mpv, taken in turns.
struct CpuRuns {
    std::vector<double> ours;
    std::vector<double> mpv;
};
// Runs our program (the command given for each run, so a run can be prepared first) and then mpv, runs
// times, printing each run under label; false as soon as one exits with a failure.
bool compareCpuWithMpv(int runs, const char *label, const std::function<std::vector<std::string>()> &ours,
                       const std::vector<std::string> &mpv, CpuRuns &result);

} // namespace velcarion::bench
