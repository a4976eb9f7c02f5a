#pragma once

#include <memory>
#include <optional>
#include <string>

#include "contacts/ContactChoice.h"
#include "contacts/ConversationIdExchange.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/UI.h"

// What the recipient chooser and the forward chooser share: the unit list over the stored
// directory, the chosen-items strips, the search and the conversation-id exchange on confirm.
// The choice itself lives in ContactChoice; this screen draws it and turns taps into its
// actions. The two choosers differ in their log names and in what they do with the conversation
// id (handOn).
//
// The check and label areas of a unit header carry kCheckTagBase / kLabelTagBase plus the unit
// index, so that no other view of the screen carries their tags. Every confirm starts an exchange
// of its own, which keeps the chooser alive until it ends; an outcome is shown and handed on only
// while the chooser is still on screen (so a second usable reply pushes nothing more), except
// what handOnAfterLeaving does with a usable id that comes later. Main thread.
class ContactChooserViewController : public platform::ui::ViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate,
                                     public platform::ui::CollectionViewDataSource,
                                     public platform::ui::CollectionViewDelegateFlowLayout,
                                     public platform::ui::SearchBarDelegate,
                                     public platform::ui::SearchDisplayDelegate {
  public:
    static constexpr long kCheckTagBase = 100000;
    static constexpr long kLabelTagBase = 200000;
    static constexpr long kStripTag = 1;
    static constexpr long kConfirmTag = 2;
    static inline const std::string kSendMsgSegue = "ToSendMsg";
    static inline const std::string kCellIdentifier = "Cell";
    static inline const std::string kDataErrorToast = "数据返回异常";
    static inline const std::string kNothingChosenToast = "请先选择联系人";
    static inline const std::string kFailedPageId = "msgGroupTable.view";

    ContactChooserViewController();
    ~ContactChooserViewController() override;

    const std::optional<std::string>& forwardText() const { return forwardText_; }
    void setForwardText(const std::string& forwardText) { forwardText_ = forwardText; }
    const ContactChoice& choice() const { return choice_; }

    // ---- outlets ----
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionview() const {
        return collectionview_;
    }
    const std::shared_ptr<platform::ui::View>& bottomView() const { return bottomView_; }
    const std::shared_ptr<platform::ui::SearchBar>& mySearchBar() const { return mySearchBar_; }
    const std::shared_ptr<platform::ui::SearchDisplayController>& searchDisplay() const {
        return searchDisplay_;
    }
    const std::shared_ptr<platform::ui::CollectionView>& cvInSearchBottom() const {
        return cvInSearchBottom_;
    }
    const std::shared_ptr<platform::ui::CollectionView>& cvInSearchInput() const {
        return cvInSearchInput_;
    }

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- actions ----
    void getContact();
    void showContacts();
    void dealContactAfter(const platform::Notification& notification);
    virtual void back(platform::ui::Object* sender);
    void refresh(platform::ui::Object* sender);
    void confirm(platform::ui::Object* sender);
    void checkHeaderIsTapEvent(platform::ui::Control* sender);
    void expandHeaderIsTapEvent(platform::ui::Control* sender);
    // The recipient hand-off record of the current choice.
    platform::Value getInfoSegueNeeded();

    // ---- unit list and search results ----
    long numberOfSectionsInTableView(platform::ui::TableView* tableView) override;
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView* tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    double heightForHeaderInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::View> viewForHeaderInSection(platform::ui::TableView* tableView,
                                                               long section) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // ---- the strips ----
    long numberOfItemsInSection(platform::ui::CollectionView* collectionView,
                                long section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(
        platform::ui::CollectionView* collectionView,
        const platform::ui::IndexPath& indexPath) override;
    platform::ui::Size sizeForItemAtIndexPath(platform::ui::CollectionView* collectionView,
                                              platform::ui::CollectionViewFlowLayout* layout,
                                              const platform::ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView* collectionView,
                                  const platform::ui::IndexPath& indexPath) override;
    void scrollToLast(platform::ui::CollectionView* collectionView);

    // ---- search (ContactChooserSearch.cpp) ----
    void textDidChange(platform::ui::SearchBar* searchBar, const std::string& searchText) override;
    void didShowSearchResultsTableView(platform::ui::SearchDisplayController* controller,
                                       platform::ui::TableView* tableView) override;
    void didHideSearchResultsTableView(platform::ui::SearchDisplayController* controller,
                                       platform::ui::TableView* tableView) override;

  protected:
    // Names of the screen in its records.
    virtual const std::string& pageName() const = 0;
    virtual const std::string& pageId() const = 0;
    // The request name of the record of a download that was not accepted.
    virtual std::string failedDownloadRequestName() const = 0;
    virtual ConversationIdExchange::Kind exchangeKind() const = 0;
    // A usable conversation id came back for `record` while the chooser is on screen.
    virtual void handOn(const platform::Value& record, const std::string& msgGroupId) = 0;
    // A usable conversation id came back after the chooser left the screen; the members are
    // recorded already. Nothing more by default.
    virtual void handOnAfterLeaving(const platform::Value& /*record*/,
                                    const std::string& /*msgGroupId*/) {}
    // Closes the chooser (animated).
    void close();
    void click(const std::string& name, const std::string& page);

  private:
    void setUpSearch();
    void reloadChoice(bool scrollStrips);
    std::shared_ptr<platform::ui::CollectionView> makeStrip(const platform::ui::Rect& frame);
    std::shared_ptr<platform::ui::Button> makeConfirmButton(const platform::ui::Rect& frame,
                                                            const std::string& title);
    std::shared_ptr<platform::ui::View> unitHeader(long section);
    std::shared_ptr<platform::ui::TableViewCell> personCell(const platform::ui::IndexPath& path);
    std::shared_ptr<platform::ui::TableViewCell> resultCell(const platform::ui::IndexPath& path);
    void showBlockedToast();
    void exchangeDone(const platform::Value& record, const ConversationIdExchange::Result& result);
    bool isResultsTable(const platform::ui::TableView* tableView) const;

    ContactChoice choice_;
    std::optional<std::string> forwardText_;
    bool haveResizeSearchTableView_ = false;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;

    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::CollectionView> collectionview_;
    std::shared_ptr<platform::ui::View> bottomView_;
    std::shared_ptr<platform::ui::SearchBar> mySearchBar_;
    std::shared_ptr<platform::ui::SearchDisplayController> searchDisplay_;
    std::shared_ptr<platform::ui::View> searchInputView_;
    std::shared_ptr<platform::ui::CollectionView> cvInSearchInput_;
    std::shared_ptr<platform::ui::View> searchBottomView_;
    std::shared_ptr<platform::ui::CollectionView> cvInSearchBottom_;

    platform::ObserverToken contactObserver_;
};
