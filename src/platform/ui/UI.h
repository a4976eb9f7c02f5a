#pragma once

// The headless UI kit in one include, for screens.
//
// Conventions, the same in every header:
// - Views, controllers, bar items and recognisers are shared objects (std::make_shared). A view
//   owns its subviews, a navigation controller its stack, a tab bar controller its tabs, a
//   presenting controller what it presents. Superviews, parents, presenters, delegates, data
//   sources and action targets are held without ownership and go quiet once their object is
//   destroyed (WeakRef on the object's life token), so late replies and timers touch nothing.
// - Delegate and data-source operations are named after the platform's without their leading
//   sender keyword: `tableView:cellForRowAtIndexPath:` is cellForRowAtIndexPath(TableView*, ...);
//   single-keyword ones keep their name (`textFieldShouldReturn:`).
// - Actions are member functions taking the sender (any kit type) or nothing:
//   button->addTarget(this, &LoginViewController::login, ControlEvent::TouchUpInside).
// - Time comes from the run loop's clock: animated transitions end after 0.35 s, view animation
//   completions after their delay and duration, toasts after their duration.
// - "The user's side" of each class (tap, insertText, tapRow, respond, ...) is what tests and the
//   console use to act as the user; ScreenInspector lists and drives the whole screen.

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/BannerCarousel.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/CustomAlertDialog.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenInspector.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toast.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
