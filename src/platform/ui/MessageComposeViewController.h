#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace platform::ui {

class MessageComposeViewController;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewControllerDelegate : public virtual LifeToken {
  public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    // `messageComposeViewController:didFinishWithResult:`
    virtual void didFinishWithResult(MessageComposeViewController*, MessageComposeResult) = 0;
};

// What a presented composer held, for tests looking back.
struct ComposerRecord {
    std::vector<std::string> recipients;
    std::string body;
};

// The system's text-message composer. Whether the device can send texts is scripted; the user's
// side finishes it (send, cancel, fail) and its delegate hears the result (the delegate
// dismisses it, as on the platform).
class MessageComposeViewController : public NavigationController {
  public:
    MessageComposeViewController() = default;

    static bool canSendText();
    static void setCanSendText(bool can);

    const std::vector<std::string>& recipients() const { return recipients_; }
    void setRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    const std::string& body() const { return body_; }
    void setBody(std::string body) { body_ = std::move(body); }
    MessageComposeViewControllerDelegate* messageComposeDelegate() const { return delegate_.get(); }
    void setMessageComposeDelegate(MessageComposeViewControllerDelegate* delegate) {
        delegate_.reset(delegate);
    }

    void viewWillAppear(bool animated) override;

    // The user's side: answers whether a delegate heard it.
    bool finish(MessageComposeResult result);

    static const std::vector<ComposerRecord>& history();
    static void reset();

  private:
    std::vector<std::string> recipients_;
    std::string body_;
    WeakRef<MessageComposeViewControllerDelegate> delegate_;
    bool finished_ = false;
};

// The store's product page of an application, presented over a screen; its delegate dismisses
// it when the user is done.
class StoreProductViewController;

class StoreProductViewControllerDelegate : public virtual LifeToken {
  public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController*) = 0;
};

class StoreProductViewController : public ViewController {
  public:
    // Loads the page of `itemIdentifier`; the completion runs on the main loop with success.
    void loadProductWithParameters(const std::string& itemIdentifier,
                                   std::function<void(bool result, std::optional<Error>)> done);
    const std::string& itemIdentifier() const { return itemIdentifier_; }
    StoreProductViewControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(StoreProductViewControllerDelegate* delegate) { delegate_.reset(delegate); }
    // The user taps "完成"; answers whether a delegate heard it.
    bool finish();
    // Every item identifier a product page was loaded for.
    static const std::vector<std::string>& loadedItems();
    static void reset();

  private:
    std::string itemIdentifier_;
    WeakRef<StoreProductViewControllerDelegate> delegate_;
};

}  // namespace platform::ui
