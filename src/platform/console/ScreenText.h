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
// dialog) comes after the "--- on top ---" line. Text in a colour other than its view's own is
// marked "[red]...[/red]" (ui::colorMarkedText); a tagged view that takes taps or presses but
// shows nothing itself is "view #N (tap)".
std::string formatScreen(const ui::ScreenSnapshot& snapshot);
// What the client opened or started outside itself, in order, one line each: "opened: URL",
// "dialled: NUMBER", "text message to: NUMBER", "mail to: ADDRESS", "store page: URL",
// "sms draft: RECIPIENTS / BODY", "store page: item ID"; then the text on the general pasteboard
// ("pasteboard: TEXT", line breaks as \n). Empty when nothing was.
std::string formatOutside();
// One element's line, without a line break.
std::string formatElement(const ui::ScreenElement& element);

}  // namespace platform::console
