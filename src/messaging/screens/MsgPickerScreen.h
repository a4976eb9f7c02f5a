#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/PassValueDelegate.h"
#include "core/RequestRunLog.h"
#include "platform/foundation/LifeToken.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

// What the template and favourite pickers share as screens: the delegate that receives the
// chosen text, the table of rows (a new cell for every row) with its back button, the progress
// overlay over each request, and the handling of a request's answer. Main thread.
class MsgPickerScreen : public platform::ui::ViewController,
                        public platform::ui::TableViewDataSource,
                        public platform::ui::TableViewDelegate {
  public:
    PassValueDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(PassValueDelegate* delegate) { delegate_.reset(delegate); }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void goBack(platform::ui::Object* sender);
    // The row's text box.
    virtual platform::ui::Size calculateTextHeight(
        const platform::ui::IndexPath& indexPath) const = 0;

  protected:
    // Called with the answer of a reply that is JSON.
    using OnJson = std::function<void(const platform::Value& json, const RequestRunLog& runLog)>;

    // The picker's titles: its page id and the source title of its records.
    MsgPickerScreen(std::string pageId, std::string pageName)
        : pageId_(std::move(pageId)), pageName_(std::move(pageName)) {}

    // The back button at the top left, `between` (when given), and the table from `tableTop` down.
    void addBackButtonAndTable(double tableTop,
                               std::shared_ptr<platform::ui::View> between = nullptr);
    void click(const std::string& name, const std::string& content = std::string()) const;

    // Posts the form with the overlay shown; the answer hides it, shows the toast of no reply
    // (then nothing else happens) or of a reply that is not JSON, hands JSON to `onJson`, and
    // reloads the table. The picker is kept until the answer, also when it was closed.
    void ask(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& fields, RequestRunLog runLog,
             OnJson onJson);
    // The favourites list under the picker's request name: its begin record, which names the
    // caller's `location`, then ask.
    void askFavorites(const std::string& requestName, const std::string& location, OnJson onJson);

    std::shared_ptr<platform::ui::TableView> tableView_;

  private:
    void showOverlay();

    std::string pageId_;
    std::string pageName_;
    std::shared_ptr<platform::ui::Button> backButton_;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    platform::WeakRef<PassValueDelegate> delegate_;
};
