/*
 * Wraps a system image picker in a screen that can be presented, and finds that screen again from
 * the picker alone. create() enters each new screen in a process-wide list that hosting()
 * searches. One mutex guards the list, which holds weak references and so keeps no screen alive.
 */
#include "core/ImagePickerViewController.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/media/ImagePicker.h"

namespace {

std::mutex& hostsMutex() {
    // Made on first use, so it is ready even for a call during static initialisation.
    static std::mutex m;
    return m;
}

std::vector<std::weak_ptr<ImagePickerViewController>>& hosts() {
    static std::vector<std::weak_ptr<ImagePickerViewController>> list;
    return list;
}

}  // namespace

ImagePickerViewController::ImagePickerViewController(
    std::shared_ptr<platform::media::ImagePickerController> picker)
    : picker_(std::move(picker)) {
    const int style = picker_ ? picker_->modalPresentationStyle() : 0;
    // Only numbers within the enumeration's range are cast; with any other the screen keeps its
    // default style.
    if (style >= static_cast<int>(platform::ui::ModalPresentationStyle::FullScreen) &&
        style <= static_cast<int>(platform::ui::ModalPresentationStyle::Popover)) {
        setModalPresentationStyle(static_cast<platform::ui::ModalPresentationStyle>(style));
    }
}

std::shared_ptr<ImagePickerViewController> ImagePickerViewController::create(
    std::shared_ptr<platform::media::ImagePickerController> picker) {
    std::shared_ptr<ImagePickerViewController> host(
        new ImagePickerViewController(std::move(picker)));
    std::lock_guard<std::mutex> lock(hostsMutex());
    auto& list = hosts();
    // Dropping dead entries at each visit keeps the list from growing.
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    list.push_back(host);
    return host;
}

std::shared_ptr<ImagePickerViewController> ImagePickerViewController::hosting(
    const platform::media::ImagePickerController& picker) {
    std::lock_guard<std::mutex> lock(hostsMutex());
    auto& list = hosts();
    std::erase_if(list, [](const auto& host) { return host.expired(); });
    for (const auto& weak : list) {
        auto host = weak.lock();
        // Matches by address, so an equal but separate picker does not count.
        if (host && host->picker_.get() == &picker) return host;
    }
    return nullptr;
}
