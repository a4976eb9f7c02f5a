/*
 * Sends the pickers' form requests and turns what comes back into plain values and labels. A
 * request's answer is sorted into three cases, its outcome is logged, and the callback then
 * receives it. From the JSON in that answer the caller can pull a list of object elements and, for
 * each element, a display date. The measuring and label helpers share one font size, so a box
 * measured here fits the label built here. No state is kept between calls.
 */
#include "messaging/screens/MsgPickerRequest.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TextMetrics.h"

using platform::Value;

// The two parts are joined as they are, so `path` must bring its own leading slash.
std::string MsgPickerRequest::url(const std::string& path) {
    return Settings::current().host("messaging") + path;
}

// `done` is called in all three cases without a check, so it must hold a callable.
void MsgPickerRequest::post(const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            RequestRunLog runLog, std::function<void(const Answer&)> done) {
    auto request =
        platform::net::Request::post(url(path), fields, platform::net::FormEncoding::UTF8);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    platform::net::HttpClient::shared().send(
        std::move(request),
        [runLog = std::move(runLog), done = std::move(done)](const platform::net::Response& r) {
            Answer answer;
            const RequestRunLog::Reply reply = RequestRunLog::read(r);
            // A failed connection leaves `answer` at its defaults, which is how the caller tells
            // it from a reply that came but could not be parsed.
            if (reply.outcome == RequestRunLog::Outcome::ConnectFailed) {
                runLog.failed(ZAM_LOCATION(), RequestRunLog::transportError(r),
                              "Connect Server Failed");
            } else if (reply.outcome == RequestRunLog::Outcome::NotJson) {
                answer.replied = true;
                runLog.unreadable(ZAM_LOCATION(), reply);
            } else {
                // ServerError also lands here, so it is logged as a success and its JSON is handed
                // on.
                answer.replied = true;
                answer.json = reply.json;
                runLog.succeeded(ZAM_LOCATION());
            }
            done(answer);
        });
}

std::vector<Value> MsgPickerRequest::listOf(const Value& reply, const char* key) {
    std::vector<Value> out;
    if (!reply.is_object()) return out;
    const auto list = reply.find(key);
    if (list == reply.end() || !list->is_array()) return out;
    for (const Value& element : *list) {
        if (element.is_object()) out.push_back(element);
    }
    return out;
}

std::string MsgPickerRequest::favoriteDate(const Value& element) {
    const auto date = element.find("createdate");
    if (date == element.end() || !date->is_object()) return "";
    const auto time = date->find("time");
    if (time == date->end() || !time->is_number()) return "";
    // Whole milliseconds are divided as integers, which drops the rest: 1700000000999 becomes
    // 1700000000 seconds. The cap at 2^53 keeps a huge unsigned value from turning negative in the
    // cast.
    if (time->is_number_integer()) {
        // Positive numbers parse as unsigned; none that large is a date.
        const int64_t ms =
            time->is_number_unsigned()
                ? static_cast<int64_t>(std::min<uint64_t>(time->get<uint64_t>(), 1ull << 53))
                : time->get<int64_t>();
        return GlobalSets::getDateStringWithInterval(ms / 1000, "yyyy-MM-dd HH:mm:ss");
    }
    const double ms = time->get<double>();
    // Past this check the quotient is at most 1e14 in size, so the cast to int64_t is defined; NaN
    // and infinity would make it undefined.
    if (!std::isfinite(ms) || std::abs(ms) > 1e17) return "";
    const auto seconds = static_cast<int64_t>(ms / 1000);
    return GlobalSets::getDateStringWithInterval(seconds, "yyyy-MM-dd HH:mm:ss");
}

// 20000 is the height limit for the layout. Text measured 34 high gives a box 50 high. The font
// must stay equal to contentLabel's, or rows would clip or gape.
platform::ui::Size MsgPickerRequest::textBox(const std::string& text, double width) {
    const platform::ui::Size size = platform::ui::TextMetrics::sizeOfText(
        text, platform::ui::Font::systemFontOfSize(14), {width, 20000});
    return {size.width, size.height + 16};
}

// `row` counts from zero, so row 0 shows "1.".
std::shared_ptr<platform::ui::Label> MsgPickerRequest::numberLabel(long row, double height) {
    using namespace platform::ui;
    auto number = std::make_shared<Label>(Rect{1, 4, 25, height});
    number->setText(std::to_string(row + 1) + ".");
    number->setTextAlignment(TextAlignment::Center);
    number->setBackgroundColor(platform::ui::Color::clearColor());
    return number;
}

std::shared_ptr<platform::ui::Label> MsgPickerRequest::contentLabel(const platform::ui::Rect& frame,
                                                                    const std::string& text) {
    using namespace platform::ui;
    auto content = std::make_shared<Label>(frame);
    // Zero lifts the line limit, so the text can fill the whole height that textBox measured.
    content->setNumberOfLines(0);
    content->setLineBreakMode(LineBreakMode::WordWrap);
    content->setFont(Font::systemFontOfSize(14));
    content->setText(text);
    content->setBackgroundColor(platform::ui::Color::whiteColor());
    content->layer().setBorderColor(platform::ui::Color::grayColor());
    content->layer().setBorderWidth(1);
    content->layer().setCornerRadius(5);
    return content;
}
