// The rooms' rules, read from the rooms themselves: each room's main header says in a line
// "May use: …" which rooms, or which headers of a room, its files may include ("Qt" for Qt and
// QCustomPlot, "every room", "no other room"), and in lines "May use in FILES: …" what some of its
// files are held to instead; either line goes on in lines indented by four. No file includes across
// its line. The tests of a room include nothing beyond what their room may use, besides
// tests/support and tests/oracle; a folder of tests with a line of its own is held to that. The
// rooms' targets link as their files include: a room's target links another room's target only
// where its files may use that room, or one of its headers whose code that target holds, and
// links Qt only where its files may use Qt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path root = PHUGOID_SOURCE;

// What a file may include: whole rooms ("core"), single headers ("output/RecordOutput.h"), Qt.
struct Rule {
    std::set<std::string> rooms;
    std::set<std::string> headers;
    bool qt = false;
    bool everyRoom = false;

    bool Allows(const std::string& room, const std::string& header) const
    {
        return everyRoom || rooms.count(room) || headers.count(room + "/" + header);
    }
};

Rule ParseRule(const std::string& entries)
{
    Rule rule;
    std::istringstream words(entries);
    for (std::string word; words >> word;) {
        if (word.back() == '.' || word.back() == ',')
            word.pop_back();
        if (word == "Qt")
            rule.qt = true;
        else if (word == "every")
            rule.everyRoom = true;
        else if (word.back() == '/')
            rule.rooms.insert(word.substr(0, word.size() - 1));
        else if (word.find('/') != std::string::npos)
            rule.headers.insert(word);
    }
    return rule;
}

// The rules a folder's headers state: the folder's own, and those of named files.
struct Rules {
    std::optional<Rule> folder;
    std::map<std::string, Rule> files;
};

Rules RulesOf(const fs::path& folder)
{
    Rules rules;
    const std::regex ruleLine(R"(^// May use(?: in ([^:]+))?: (.*)$)");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream header(entry.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(header, line);)
            lines.push_back(line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch match;
            if (!std::regex_match(lines[i], match, ruleLine))
                continue;
            std::string entries = match[2].str();
            while (i + 1 < lines.size() && lines[i + 1].rfind("//     ", 0) == 0)
                entries += " " + lines[++i].substr(7);
            if (!match[1].matched) {
                rules.folder = ParseRule(entries);
                continue;
            }
            std::istringstream names(match[1].str());
            for (std::string name; names >> name;)
                rules.files[name] = ParseRule(entries);
        }
    }
    return rules;
}

// The includes of a file that cross its rule, as "file: include".
std::vector<std::string> Crossings(const fs::path& file, const std::string& room, const Rule& rule,
                                   const std::set<std::string>& alsoAllowed = {})
{
    std::vector<std::string> crossings;
    const std::regex ours(R"(^#include "([a-z]+(?:/[a-z]+)?)/([^"/]+)\")");
    const std::regex qt(R"(^#include <(Q[A-Za-z]*|qcustomplot\.h)>)");
    std::ifstream source(file);
    for (std::string line; std::getline(source, line);) {
        std::smatch match;
        const std::string where = fs::relative(file, root).string() + ": " + line;
        if (std::regex_search(line, match, ours)) {
            const std::string folder = match[1].str();
            if (folder != room && !alsoAllowed.count(folder) &&
                !rule.Allows(folder, match[2].str()))
                crossings.push_back(where);
        } else if (std::regex_search(line, match, qt) && !rule.qt) {
            crossings.push_back(where);
        }
    }
    return crossings;
}

std::vector<fs::path> Sources(const fs::path& folder)
{
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".h" || entry.path().extension() == ".cpp")
            sources.push_back(entry.path());
    return sources;
}

// The rooms: the folders at the root whose headers state their rule.
std::map<std::string, Rules> Rooms()
{
    std::map<std::string, Rules> rooms;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory() || entry.path().filename().string().front() == '.')
            continue;
        Rules rules = RulesOf(entry.path());
        if (rules.folder)
            rooms[entry.path().filename().string()] = std::move(rules);
    }
    return rooms;
}

TEST(Rooms, EveryRoomStatesItsRule)
{
    const std::map<std::string, Rules> rooms = Rooms();
    for (const char* room : {"runtime", "trigonometry", "core", "output", "experiments", "text",
                             "charts", "window", "study", "app"})
        EXPECT_TRUE(rooms.count(room)) << room << " has no line \"May use: …\"";
}

TEST(Rooms, NoFileIncludesAcrossItsRoomsRule)
{
    std::vector<std::string> crossings;
    for (const auto& [room, rules] : Rooms())
        for (const fs::path& file : Sources(root / room)) {
            const auto own = rules.files.find(file.filename().string());
            const Rule& rule = own != rules.files.end() ? own->second : *rules.folder;
            for (std::string& crossing : Crossings(file, room, rule))
                crossings.push_back(std::move(crossing));
        }
    EXPECT_EQ(crossings, std::vector<std::string>{});
}

TEST(Rooms, TheTestsOfARoomStayInIt)
{
    const std::map<std::string, Rules> rooms = Rooms();
    std::vector<std::string> crossings;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "tests")) {
        if (!entry.is_directory())
            continue;
        const std::string folder = entry.path().filename().string();
        const Rules own = RulesOf(entry.path());
        Rule rule;
        std::set<std::string> alsoAllowed = {"tests/support", "tests/oracle", "tests/" + folder};
        if (own.folder) {
            rule = *own.folder;
        } else if (const auto room = rooms.find(folder); room != rooms.end()) {
            rule = *room->second.folder;
            alsoAllowed.insert(folder);
            for (const std::string& used : rule.rooms)
                alsoAllowed.insert("tests/" + used);
        } else {
            continue;  // neither a room's tests nor a rule of its own
        }
        for (const fs::path& file : Sources(entry.path()))
            for (std::string& crossing : Crossings(file, "tests/" + folder, rule, alsoAllowed))
                crossings.push_back(std::move(crossing));
    }
    EXPECT_EQ(crossings, std::vector<std::string>{});
}

// The project's targets, from the rooms' CMakeLists.txt: each one's room, its sources and the
// targets that it links.
struct Target {
    std::string room;
    std::vector<std::string> sources;
    std::vector<std::string> links;
};

std::map<std::string, Target> Targets(const std::map<std::string, Rules>& rooms)
{
    std::map<std::string, Target> targets;
    const std::regex made(R"((add_library|add_executable)\(\s*([A-Za-z0-9_-]+)([^)]*)\))");
    const std::regex linked(R"(target_link_libraries\(\s*([A-Za-z0-9_-]+)([^)]*)\))");
    for (const auto& [room, rules] : rooms) {
        std::ifstream file(root / room / "CMakeLists.txt");
        std::string text;
        for (std::string line; std::getline(file, line);)
            text += line.substr(0, line.find('#')) + " ";
        for (std::sregex_iterator at(text.begin(), text.end(), made), end; at != end; ++at) {
            Target& target = targets[(*at)[2].str()];
            target.room = room;
            std::istringstream words((*at)[3].str());
            for (std::string word; words >> word;)
                if (word.ends_with(".cpp") || word.ends_with(".ui"))
                    target.sources.push_back(word);
        }
        for (std::sregex_iterator at(text.begin(), text.end(), linked), end; at != end; ++at) {
            std::istringstream words((*at)[2].str());
            for (std::string word; words >> word;)
                if (word != "PUBLIC" && word != "PRIVATE" && word != "INTERFACE")
                    targets[(*at)[1].str()].links.push_back(word);
        }
    }
    return targets;
}

TEST(Rooms, NoTargetLinksAcrossItsRoomsRule)
{
    const std::map<std::string, Rules> rooms = Rooms();
    const std::map<std::string, Target> targets = Targets(rooms);
    std::vector<std::string> crossings;
    for (const auto& [name, target] : targets) {
        if (target.room.empty())
            continue;  // linked here, made elsewhere
        const Rules& rules = rooms.at(target.room);
        for (const std::string& source : target.sources) {
            const auto own = rules.files.find(source);
            const Rule& rule = own != rules.files.end() ? own->second : *rules.folder;
            for (const std::string& link : target.links) {
                const auto other = targets.find(link);
                bool allowed = true;
                if (link.starts_with("Qt6::") || link.starts_with("QCustomPlot")) {
                    allowed = rule.qt;
                } else if (other != targets.end() && !other->second.room.empty() &&
                           other->second.room != target.room) {
                    const std::string& room = other->second.room;
                    allowed = rule.everyRoom || rule.rooms.count(room);
                    for (const std::string& header : rule.headers) {
                        if (!header.starts_with(room + "/"))
                            continue;
                        const std::string code =
                            fs::path(header).filename().replace_extension(".cpp").string();
                        const std::vector<std::string>& held = other->second.sources;
                        allowed =
                            allowed || std::find(held.begin(), held.end(), code) != held.end();
                    }
                }
                if (!allowed)
                    crossings.push_back(target.room + "/" + source + " (" + name + ") links " +
                                        link);
            }
        }
    }
    EXPECT_EQ(crossings, std::vector<std::string>{});
    EXPECT_GT(targets.size(), 10u) << "the rooms' targets were not found";
}

}  // namespace
