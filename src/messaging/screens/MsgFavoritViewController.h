#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/PassValueDelegate.h"
#include "messaging/screens/MsgPickerRequest.h"
#include "platform/foundation/LifeToken.h"
#include "platform/ui/UI.h"

// The favourite picker, presented by the conversation screen for parents: the favourites on the
// service, fetched once when it loads, as a numbered list with dates. A favourite's text is cut
// before its first "【" ("无内容" when it has none); one without an id (null or absent) is
// left out with a run record. A tapped row hands its text to the delegate and closes. Main
// thread.
class MsgFavoritViewController : public platform::ui::ViewController,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate {
  public:
    static inline const std::string kSceneIdentifier = "msgFavVC";
    static inline const std::string kPageId = "msgFavorit.view";
    static inline const std::string kPageName = "收藏夹页面";
    static inline const std::string kRequestName = "获取收藏列表";
    static inline const std::string kNoContent = "无内容";

    using Favorite = MsgPickerRequest::Favorite;

    // The favourites of a reply's "rs_list", in order; `skipped` is called for each element left
    // out for want of an id.
    static std::vector<Favorite> favoritesOf(const platform::Value& reply,
                                             const std::function<void()>& skipped);

    PassValueDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(PassValueDelegate* delegate) { delegate_.reset(delegate); }
    const std::vector<Favorite>& favMsgArray() const { return favMsgArray_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void getFavMsgList();
    void goBack(platform::ui::Object* sender);
    platform::ui::Size calculateTextHeight(const platform::ui::IndexPath& indexPath) const;

    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView* tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

  private:
    const Favorite* rowAt(long row) const;

    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    std::vector<Favorite> favMsgArray_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::Button> backButton_;
    platform::WeakRef<PassValueDelegate> delegate_;
};
