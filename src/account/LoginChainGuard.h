#pragma once

#include <functional>
#include <memory>

// The process's one "login chain in progress" mark. A login chain rewrites the login cookies and
// the identity record step by step, so two chains at once could leave the cookies of one
// identity beside the record of another. A screen's chain (login screen, chooser, identity
// switch) always takes the mark and supersedes a silent re-login that holds it; keep-alive and
// the silent re-login start nothing while any chain holds it. Main thread only.
class LoginChainGuard {
  public:
    // A held mark; it is released when the last reference goes or by release().
    class Hold {
      public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // False once released or superseded by a screen's chain: the holder's chain has ended.
        bool isValid() const { return valid_; }
        void release();
        // Runs when a screen's chain takes the mark from this holder, so that it can stop its
        // requests at once.
        void setSupersededHandler(std::function<void()> handler) {
            superseded_ = std::move(handler);
        }

      private:
        friend class LoginChainGuard;
        Hold() = default;
        bool valid_ = true;
        std::function<void()> superseded_;
    };

    LoginChainGuard() = delete;

    // For a screen's chain: always granted; a chain holding the mark now is superseded.
    static std::shared_ptr<Hold> acquireForScreen();
    // For a chain without a screen: nothing while another chain holds the mark.
    static std::shared_ptr<Hold> tryAcquireInBackground();
    static bool isChainInProgress();
};
