/*
 * Lists that pair accessor names with setting keys and produce no code until they are expanded.
 * The user passes three macros by position, and TEXT(GetQrCode, "qr_code") becomes a call of the
 * first with that name and key, so the same list can give declarations in one place and
 * definitions in another. No separator stands between entries, so what each macro yields must be
 * complete by itself. Every line of a list but its last needs the closing backslash, and a // note
 * inside a list would swallow all entries after it.
 */
#pragma once

// Every per-start setting that the runtime reads, with its accessor name and how the
// accessor reads the effective text: TEXT as is, INT as its leading decimal number, FLAG as
// true when it equals the table's comparison text. Keys beginning "title_bar.", "more_menu."
// and "capsule." are reached through the record's groups; all others on the record itself.
// ("remote_debug" and "remote_debug_port" have accessors of their own.)

#define VELTOR_RECORD_SETTINGS(TEXT, INT, FLAG) \
  TEXT(GetQrCode, "qr_code") \
  TEXT(GetQrUserId, "qr_user_id") \
  TEXT(GetQrType, "qr_type") \
  TEXT(GetPagePath, "page_path") \
  TEXT(GetStartParams, "start_params") \
  TEXT(GetProxyMethods, "proxy_methods") \
  INT(GetShowLoading, "show_loading") \
  INT(GetWindowHeight, "window_height") \
  INT(GetWindowWidth, "window_width") \
  INT(GetWindowLeft, "window_left") \
  INT(GetWindowTop, "window_top") \
  TEXT(GetWindowScaleFactor, "window_scale_factor") \
  INT(GetWindowMinHeight, "window_min_height") \
  INT(GetWindowMinWidth, "window_min_width") \
  TEXT(GetNetProxy, "net_proxy") \
  TEXT(GetNetProxySettings, "net_proxy_settings") \
  FLAG(GetTitleBarBackButton, "title_bar_back_button") \
  FLAG(GetTitleBarCloseButton, "title_bar_close_button") \
  FLAG(GetTitleBarMaximizeButton, "title_bar_maximize_button") \
  FLAG(GetTitleBarMinimizeButton, "title_bar_minimize_button") \
  FLAG(GetTitleBarMoreButton, "title_bar_more_button") \
  TEXT(GetHostWindowHwnd, "host.window.hwnd") \
  INT(GetAuthorizeRejectButtonRadiusLight, "authorize_reject_button_radius_light") \
  TEXT(GetAuthorizeRejectButtonBackgroundLight, "authorize_reject_button_background_light") \
  TEXT(GetAuthorizeRejectButtonBackgroundPressedLight, "authorize_reject_button_background_pressed_light") \
  TEXT(GetAuthorizeRejectButtonBackgroundHoverLight, "authorize_reject_button_background_hover_light") \
  TEXT(GetAuthorizeRejectButtonBorderLight, "authorize_reject_button_border_light") \
  TEXT(GetAuthorizeRejectButtonBorderPressedLight, "authorize_reject_button_border_pressed_light") \
  TEXT(GetAuthorizeRejectButtonTextLight, "authorize_reject_button_text_light") \
  TEXT(GetAuthorizeRejectButtonTextPressedLight, "authorize_reject_button_text_pressed_light") \
  INT(GetAuthorizeAllowButtonRadiusLight, "authorize_allow_button_radius_light") \
  TEXT(GetAuthorizeAllowButtonBackgroundLight, "authorize_allow_button_background_light") \
  TEXT(GetAuthorizeAllowButtonBackgroundPressedLight, "authorize_allow_button_background_pressed_light") \
  TEXT(GetAuthorizeAllowButtonBackgroundHoverLight, "authorize_allow_button_background_hover_light") \
  TEXT(GetAuthorizeAllowButtonBorderLight, "authorize_allow_button_border_light") \
  TEXT(GetAuthorizeAllowButtonBorderPressedLight, "authorize_allow_button_border_pressed_light") \
  TEXT(GetAuthorizeAllowButtonTextLight, "authorize_allow_button_text_light") \
  TEXT(GetAuthorizeAllowButtonTextPressedLight, "authorize_allow_button_text_pressed_light") \
  INT(GetAuthorizeAppletNameSize, "authorize_applet_name_size") \
  TEXT(GetAuthorizeAppletNameColorLight, "authorize_applet_name_color_light") \
  INT(GetAuthorizeTitleSize, "authorize_title_size") \
  TEXT(GetAuthorizeTitleColorLight, "authorize_title_color_light") \
  INT(GetAuthorizeDescriptionSize, "authorize_description_size") \
  TEXT(GetAuthorizeDescriptionColorLight, "authorize_description_color_light") \
  INT(GetAuthorizeAgreementTitleSize, "authorize_agreement_title_size") \
  TEXT(GetAuthorizeAgreementTitleColorLight, "authorize_agreement_title_color_light") \
  INT(GetAuthorizeAgreementDescriptionSize, "authorize_agreement_description_size") \
  TEXT(GetAuthorizeAgreementDescriptionColorLight, "authorize_agreement_description_color_light") \
  TEXT(GetAuthorizeAgreementLinkColorLight, "authorize_agreement_link_color_light") \
  TEXT(GetAuthorizeAgreementIconLight, "authorize_agreement_icon_light") \
  TEXT(GetCustomAboutPage, "custom_about_page") \
  TEXT(GetCustomFeedbackPage, "custom_feedback_page") \
  INT(GetRouteLoadingTimeout, "route_loading_timeout") \
  INT(GetLaunchTimeout, "launch_timeout") \
  TEXT(GetLanguage, "language") \
  TEXT(GetH5OriginUrl, "h5_origin_url") \
  FLAG(GetEncryptUserId, "encrypt_user_id") \
  TEXT(GetCurrentPhoneNumber, "current_phone_number") \
  TEXT(GetCurrentChannel, "current_channel") \
  TEXT(GetStartUrl, "start_url") \
  TEXT(GetReferrerInfo, "referrerInfo") \
  TEXT(GetWidgetDebugPort, "widget_debug_port") \
  FLAG(GetAutoShowRemoteDebug, "auto_show_remote_debug") \
  TEXT(GetViewMode, "view_mode") \
  INT(GetBootScreen, "boot_screen") \
  TEXT(GetOrientation, "orientation") \
  TEXT(GetDevelopmentFramework, "development_framework") \
  FLAG(IsHelperProcess, "helper_process")

// The title bar's group. The dot in the prefix matters: "title_bar.height" belongs here, while
// "title_bar_back_button" and the other button switches, written with an underscore, are in the
// record's own list. No entry uses FLAG, yet the parameter stays so that every list is expanded
// with the same three arguments. An entry holds only a name and a key, with no default and no
// range, so a limit on the height or font height has to be applied where the value is read.
#define VELTOR_TITLE_BAR_SETTINGS(TEXT, INT, FLAG) \
  INT(GetTitleBarFontHeight, "title_bar.font.height") \
  TEXT(GetTitleBarBackUrl, "title_bar.back.url") \
  TEXT(GetTitleBarHomeUrl, "title_bar.home.url") \
  TEXT(GetTitleBarFontFamilies, "title_bar.font.families") \
  INT(GetTitleBarHeight, "title_bar.height") \
  TEXT(GetTitleBarFontAlign, "title_bar.font.align")

// The more-menu group, made of switches and one text; INT is unused but must still be passed.
// GetMoreMenuBtnHandler is a FLAG, so it yields true or false and not a handler, while the button
// list comes back as unparsed text. The text that counts as true is not part of an entry and has
// to be looked up in the settings table. The spelling "visiable" is part of both accessor and key,
// so a change to either must be carried to everything that uses it.
#define VELTOR_MORE_MENU_SETTINGS(TEXT, INT, FLAG) \
  FLAG(GetMoreMenuForwardVisiable, "more_menu.forward.visiable") \
  FLAG(GetMoreMenuSettingVisiable, "more_menu.setting.visiable") \
  FLAG(GetMoreMenuFeedbackVisiable, "more_menu.feedback.visiable") \
  FLAG(GetMoreMenuClearCacheVisiable, "more_menu.clear_cache.visiable") \
  FLAG(GetMoreMenuRefreshVisiable, "more_menu.refresh.visiable") \
  FLAG(GetMoreMenuMaximizeVisiable, "more_menu.maximize.visiable") \
  FLAG(GetMoreMenuMinimizeVisiable, "more_menu.minimize.visiable") \
  FLAG(GetMoreMenuBtnHandler, "more_menu.btn.handler") \
  TEXT(GetMoreMenuBtnList, "more_menu.__btn_list__")

// The capsule's group: sizes are INT, colours and images are TEXT, and FLAG is unused. An INT
// keeps only the leading number, so "80px" would read as 80, while a colour or image text reaches
// the caller whole and must be interpreted there. Images come in light and dark pairs, but the
// border and background colours have only a light entry, and the hover and pressed colours serve
// without a variant. To add an entry after the last one, first give that line a backslash, or the
// new line falls outside the macro.
#define VELTOR_CAPSULE_SETTINGS(TEXT, INT, FLAG) \
  INT(GetCapsuleWidth, "capsule.width") \
  INT(GetCapsuleHeight, "capsule.height") \
  INT(GetCapsuleRightMargin, "capsule.right_margin") \
  INT(GetCapsuleRadius, "capsule.radius") \
  INT(GetCapsuleBorderWidth, "capsule.border.width") \
  TEXT(GetCapsuleBorderLightColor, "capsule.border.light_color") \
  TEXT(GetCapsuleBackgroundLightColor, "capsule.background.light_color") \
  TEXT(GetCapsuleMoreLightImage, "capsule.more.light_image") \
  TEXT(GetCapsuleMoreDarkImage, "capsule.more.dark_image") \
  TEXT(GetCapsuleHoverColor, "capsule.hover.color") \
  TEXT(GetCapsulePressedColor, "capsule.pressed.color") \
  INT(GetCapsuleMoreWidth, "capsule.more.width") \
  TEXT(GetCapsuleCloseLightImage, "capsule.close.light_image") \
  TEXT(GetCapsuleCloseDarkImage, "capsule.close.dark_image") \
  INT(GetCapsuleCloseWidth, "capsule.close.width") \
  TEXT(GetCapsuleMinimizeLightImage, "capsule.minimize.light_image") \
  TEXT(GetCapsuleMinimizeDarkImage, "capsule.minimize.dark_image") \
  TEXT(GetCapsuleMaximizeLightImage, "capsule.maximize.light_image") \
  TEXT(GetCapsuleMaximizeDarkImage, "capsule.maximize.dark_image") \
  TEXT(GetCapsuleNormalizeLightImage, "capsule.normalize.light_image") \
  TEXT(GetCapsuleNormalizeDarkImage, "capsule.normalize.dark_image")
