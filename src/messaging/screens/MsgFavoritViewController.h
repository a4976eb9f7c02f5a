#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/screens/MsgPickerRequest.h"
#include "messaging/screens/MsgPickerScreen.h"

// The favourite picker, presented by the conversation screen for parents: the favourites on the
// service, fetched once when it loads, as a numbered list with dates. A favourite's text is cut
// before its first "【" ("无内容" when it has none); one without an id (null or absent) is
// left out, with a run record for each of the first kSkipRecords of a reply and one that counts
// them all when there were more. A tapped row hands its text to the delegate and closes. Main
// thread.
class MsgFavoritViewController : public MsgPickerScreen {
  public:
    static inline const std::string kSceneIdentifier = "msgFavVC";
    static inline const std::string kPageId = "msgFavorit.view";
    static inline const std::string kPageName = "收藏夹页面";
    static inline const std::string kRequestName = "获取收藏列表";
    static inline const std::string kNoContent = "无内容";
    static inline const std::string kSkippedContent = "获取Msgid失败";
    static inline const std::string kSkippedResult = "MsgId无效";
    // Favourites without an id that get a record of their own, per reply.
    static constexpr size_t kSkipRecords = 5;

    using Favorite = MsgPickerRequest::Favorite;

    MsgFavoritViewController() : MsgPickerScreen(kPageId, kPageName) {}

    // The favourites of a reply's "rs_list", in order; `skipped` is called for each element left
    // out for want of an id.
    static std::vector<Favorite> favoritesOf(const platform::Value& reply,
                                             const std::function<void()>& skipped);

    const std::vector<Favorite>& favMsgArray() const { return favMsgArray_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void getFavMsgList();
    platform::ui::Size calculateTextHeight(const platform::ui::IndexPath& indexPath) const override;

    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView* tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

  private:
    const Favorite* rowAt(long row) const;

    std::vector<Favorite> favMsgArray_;
};
