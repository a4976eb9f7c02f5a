#pragma once

#include <string>

#include "platform/ui/ScreenInspector.h"

namespace platform::console {

// The text display of the headless UI: one line per thing on screen, in reading order, e.g.
//   title: 登录
//   input 1: (empty, placeholder 请输入用户名)
//   button: 登录 #10
//   row 0.1: 张老师 | 三年级二班
//   tab: 消息 (selected)
//   --- on top ---
//   alert: 提示 / 登录失败
//   alert button: 确定
// Tags follow as "#N"; states in parentheses. What takes all touches (an alert, a sheet, a
// dialog) comes after the "--- on top ---" line.
std::string formatScreen(const ui::ScreenSnapshot& snapshot);
// One element's line, without a line break.
std::string formatElement(const ui::ScreenElement& element);

}  // namespace platform::console
