#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/screens/MsgPickerScreen.h"

// The template picker, presented by the conversation screen for teachers: three lists on one
// table chosen by a segmented control (recommended templates, usage ranking, favourites), each
// fetched the first time its segment shows (again while it is empty). A tapped row hands its
// text to the delegate and closes; "收藏" adds a template to the favourites on the service.
// A list reply fills the list of the segment it was asked for, also after the user switched
// segments or closed the picker. Main thread.
class MsgTemplateViewController : public MsgPickerScreen {
  public:
    static inline const std::string kSceneIdentifier = "msgTemplateVC";
    static inline const std::string kPageId = "msgTemplate.view";
    static inline const std::string kPageName = "短信模板页面";
    static inline const std::string kListRequestName = "获取信息模板";
    static inline const std::string kSaveRequestName = "添加信息收藏";

    // One row: a template (content, msgTemplateId) or a favourite (content, msgId, createdate).
    struct Row {
        std::string content;
        std::string msgTemplateId;
        std::string msgId;
        std::string createdate;
    };

    MsgTemplateViewController() : MsgPickerScreen(kPageId, kPageName) {}

    int64_t segmentIndex() const { return segmentIndex_; }
    const std::vector<Row>& list(size_t segment) const { return array_.at(segment); }
    const std::shared_ptr<platform::ui::SegmentedControl>& segmentedControl() const {
        return segmentedControl_;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void segmentChanged(platform::ui::Control* sender);
    void showData();
    void getMsgList();
    void getTemplateMsgList();
    void getFavMsgList();
    void addToFavoritWithMsgId(const std::string& msgTemplateId);
    void favoritBtnIsTapEvent(platform::ui::Control* sender);
    platform::ui::Size calculateTextHeight(const platform::ui::IndexPath& indexPath) const override;

    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView* tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

  private:
    const Row* rowAt(long row) const;

    std::shared_ptr<platform::ui::SegmentedControl> segmentedControl_;
    std::array<std::vector<Row>, 3> array_;
    int64_t segmentIndex_ = 0;
};
