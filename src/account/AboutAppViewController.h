#pragma once

#include <memory>
#include <string>

#include "platform/ui/UI.h"

// The About page: the application's version and a button that opens its page in the platform's
// application store for a rating. Main thread.
class AboutAppViewController : public platform::ui::ViewController,
                               public platform::ui::StoreProductViewControllerDelegate {
  public:
    static inline const std::string kPageId = "about_app.view";
    static inline const std::string kPageTitle = "关于APP界面";
    // The store's page of the application: the prefix followed by its store identifier.
    static inline const std::string kStorePagePrefix = "itms-apps://itunes.apple.com/app/id";

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The rating button: leaves the application for its store page.
    void toComment(platform::ui::Object* sender);
    // The same page as a sheet inside the application.
    void showAppCommentInApp();
    void productViewControllerDidFinish(platform::ui::StoreProductViewController* sheet) override;

    static std::string storePageUrl();

    const std::shared_ptr<platform::ui::Label>& versionLabel() const { return versionLabel_; }
    const std::shared_ptr<platform::ui::Button>& commentButton() const { return commentButton_; }

  private:
    std::shared_ptr<platform::ui::Label> versionLabel_;
    std::shared_ptr<platform::ui::Button> commentButton_;
};
