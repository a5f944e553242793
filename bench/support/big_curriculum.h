/*
 * Builds, as a single JSON answer, a synthetic curriculum large enough to load-test the
 * benchmarks; every module and lecture is derived from its indices alone, so each call yields the
 * same course with 20,000 lectures in total.
 */
#pragma once
// The benchmarks' large course: 200 modules of 100 lectures, as the platform's curriculum answer.

#include "core/json.h"

#include <string>

namespace velcarion::bench {

inline constexpr int moduleCount = 200;
inline constexpr int lecturesPerModule = 100;

inline const char *topics[] = {"Moving averages", "Support and resistance", "Candlestick patterns", "Risk management",
                        "Option greeks",   "Trend lines",            "Volume profile",       "Position sizing",
                        "Swing trading",   "Market structure"};

inline Json bigCurriculum()
{
    Json modules = Json::array();
    for (int m = 0; m < moduleCount; ++m) {
        const std::string key = "module_" + std::to_string(m);
        Json videos = Json::array();
        for (int v = 0; v < lecturesPerModule; ++v) {
            // Ids run across the whole course, unique and gap-free; for example, module 3, lecture
            // 5 gives 3 * 100 + 5 = 305.
            const int id = m * lecturesPerModule + v;
            Json video = Json::object();
            video["id"] = id;
            // Topics cycle with module plus lecture, so neighbouring modules start on different
            // topics; the part number runs from 1 to 7.
            video["title"] = "Lecture " + std::to_string(v + 1) + ": " + topics[(m + v) % 10] + " in practice, part "
                             + std::to_string(v % 7 + 1);
            video["filename"] = "lecture_" + std::to_string(id) + ".mp4";
            // Durations spread from 300 to 3299 s; for id 305, 305 * 37 = 11285, 11285 % 3000 =
            // 2285, and 2285 + 300 = 2585.
            video["durationSeconds"] = 300 + (id * 37) % 3000;
            video["downloadUrl"] = "/api/v1/app/drm/download/" + key + "/" + std::to_string(id);
            // Every lecture carries an empty stream URL, so only the download URL points anywhere.
            video["streamUrl"] = "";
            videos.push_back(std::move(video));
        }
        Json module = Json::object();
        module["key"] = key;
        module["title"] = "Module " + std::to_string(m + 1) + ": " + topics[m % 10];
        module["totalVideos"] = lecturesPerModule;
        module["videos"] = std::move(videos);
        modules.push_back(std::move(module));
    }
    Json answer = Json::object();
    answer["success"] = true;
    answer["totalModules"] = moduleCount;
    answer["totalVideos"] = moduleCount * lecturesPerModule;
    answer["modules"] = std::move(modules);
    return answer;
}

} // namespace velcarion::bench
