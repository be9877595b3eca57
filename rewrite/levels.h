#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace quenvaro {

// One translation of a chain; a hop without a line posts nothing when it returns.
struct Hop {
    const char* from;
    const char* to;
    bool postsLine;
};

struct Level {
    const char* selectionMessage;
    const char* completionMessage;
    std::vector<Hop> chain;
};

const Level& simpleLevel();
const Level& intermediateLevel();
const Level& advancedLevel();

// "中文>>>英文完成：" for zh -> en.
QString hopLabel(const Hop& hop);

// Runs a level's chain on the text, posting its lines; nothing when a hop failed, after one
// line that says which hop failed and why.
std::optional<QString> runLevel(const Level& level, const QString& content0);
std::optional<QString> level1(const QString& content0);
std::optional<QString> level2(const QString& content0);
std::optional<QString> level3(const QString& content0);

// The rewrite command behind the start button.
void buttonClicked();

// Connects the start button to the rewrite command, once.
void connectStartButton();

}  // namespace quenvaro
