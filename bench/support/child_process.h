#pragma once
// What the playback benchmarks share: the 20 s 1080p lecture they play, a child program's own CPU
// time, and Debian's mpv set up as our player sets up libmpv.

#include <QString>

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

} // namespace velcarion::bench
