/*
 * Builds a ModuleItem from JSON and writes it back in the same member names, parsing each lecture
 * through VideoItem::fromJson. It also hands the lectures to QML as a QVariantList.
 */
#include "models/module_item.h"

#include "models/record_json.h"

namespace velcarion {

ModuleItem::ModuleItem(QString key, QString title, int totalVideos, QList<VideoItem> videos)
    : key(std::move(key)), title(std::move(title)), totalVideos(totalVideos), videos(std::move(videos))
{
}

ModuleItem ModuleItem::fromJson(const Json &map)
{
    using namespace recordjson;
    requireObject(map, "a module");
    ModuleItem module;
    // The key must be read before the lectures, because each VideoItem::fromJson call receives
    // module.key. Moving this line below the loop would give every lecture an empty key.
    module.key = text(map, "key");
    module.title = text(map, "title");
    if (const Json *list = objectList(map, "videos")) {
        module.videos.reserve(qsizetype(list->size()));
        // A lecture that fails to parse raises out of this loop, so the whole module fails, not
        // just that lecture.
        for (const Json &element : *list)
            module.videos.append(VideoItem::fromJson(element, module.key));
    }
    // This must stay after the loop, since its fallback is the count of lectures already read.
    module.totalVideos = truncatedInt(map, "totalVideos", int(module.videos.size()));
    return module;
}

Json ModuleItem::toJson() const
{
    Json json = Json::object();
    json["key"] = toStd(key);
    json["title"] = toStd(title);
    json["totalVideos"] = totalVideos;
    Json list = Json::array();
    for (const VideoItem &video : videos)
        list.push_back(video.toJson());
    json["videos"] = std::move(list);
    return json;
}

QVariantList ModuleItem::videosForQml() const
{
    QVariantList list;
    list.reserve(videos.size());
    for (const VideoItem &video : videos)
        list.append(QVariant::fromValue(video));
    return list;
}

} // namespace velcarion
