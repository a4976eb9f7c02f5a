#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

class RecommendMsgDb;

// The recommended messages of the identity as left-hand bubbles, oldest at the top, presented
// over the conversation list inside a navigation stack of its own. A tap on a message of kind 1,
// 3, 4 or 5 pushes its page of the mobile pages host in the web container (attribute values
// percent-encoded as query components, a missing one empty); other kinds open nothing. A long
// press offers "复制" and "转发" (the recipient chooser with the text). Links open only with
// http or https, numbers dial only as digits with an optional "+". Main thread.
class RecommendMsgViewController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate,
                                   public platform::ui::LinkLabelDelegate {
  public:
    static inline const std::string kSceneIdentifier = "recommendMsgVC";
    static inline const std::string kPageId = "recommendMsg.view";
    static inline const std::string kPageName = "Tivola推荐页面";
    static inline const std::string kClickSource = "Tivola推荐界面";
    static inline const std::string kChooseContactSegue = "ToChooseContact";
    static constexpr long kBubbleTag = 999999998;

    // The page of a message of `kind` with its attributes; nothing for a kind without a page.
    static std::optional<std::string> pageAddress(int64_t kind, const platform::Value& attributes);

    const platform::Value& array() const { return array_; }
    long longPressIndex() const { return longPressIndex_; }
    void setLongPressIndex(long index) { longPressIndex_ = index; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    void getRecArray();
    platform::ui::Size calculateTextHeight(const platform::ui::IndexPath& indexPath) const;
    void longPress(platform::ui::GestureRecognizer* sender);
    void copyText(platform::ui::Object* sender);
    void forward(platform::ui::Object* sender);
    void goBack(platform::ui::Object* sender);
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& action, platform::ui::Object* sender) override;
    bool performAction(const std::string& action, platform::ui::Object* sender) override;
    void didSelectLinkWithURL(platform::ui::LinkLabel* label, const std::string& url) override;
    void didSelectLinkWithPhoneNumber(platform::ui::LinkLabel* label,
                                      const std::string& number) override;

    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView* tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

  private:
    void click(const std::string& name) const;
    const platform::Value* rowAt(long row) const;

    std::shared_ptr<platform::ui::TableView> tableView_;
    platform::Value array_ = platform::Value::array();
    long longPressIndex_ = -1;
    RecommendMsgDb* recommendMsgDb_ = nullptr;
};
