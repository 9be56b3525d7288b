// The platform SDK's vocabulary: error codes of the bridge and the module, function
// and key names of the SDK's calls. Compile-time constants; the bridge attaches no
// behaviour to any of them, they only carry the game code's calls.
#pragma once

namespace OmnigateV4 {

// The failure codes are negative and OmnigateConstants::SUCCESS is 1, so the two sets cannot
// overlap, and 0 belongs to neither. A new code needs a free value: -2 to -7 and -100 are taken,
// and the compiler accepts a duplicate silently.
struct ErrorCode {
  static constexpr int INIT_FAILED = -2;  // the bridge's initialisation failed
  static constexpr int LOGIN_FAILED = -3;
  static constexpr int LOGOUT_FAILED = -4;
  static constexpr int HAS_FASTLOGIN_FAILED = -5;
  static constexpr int GET_LOGOUT_TYPE_FAILED = -6;
  static constexpr int PAY_FAILED = -7;
  // Go by the use and not by the name: this code stands for a routing failure, apart from the run
  // of operation failures above.
  static constexpr int NOT_INIT = -100;  // an answer text that could not be routed
};

// Test for equality with SUCCESS. A plain truth test would also accept the failure codes, since -3
// is non-zero as well.
struct OmnigateConstants {
  static constexpr int SUCCESS = 1;  // the "code" of a successful answer
};

// From here on, one struct covers one module: MODULE_NAME is passed as moduleName, a FUNC_ text as
// funcName, and a KEY text names an entry of the parameter dictionary. The members are pointers,
// so == between two of them compares addresses; compare them as std::string when the text matters.
struct OmnigateAdVert {
  static constexpr const char* MODULE_NAME = "advert";
  static constexpr const char* FUNC_TRACK = "track";
  // The same text "event_id" is declared again in OmnigateStats and OmnigatePlatform. The three
  // are separate constants, so changing one leaves the other two modules as they were.
  static constexpr const char* KEY_EVENT_ID = "event_id";
};

struct OmnigateConfig {
  static constexpr const char* MODULE_NAME = "config";
  // "getValue" is also a function of the "keldor" module, and both take a "key" constant of the
  // same text. The module name alone tells the two calls apart, so pair the function with the
  // MODULE_NAME of its own struct.
  static constexpr const char* FUNC_GET_VALUE = "getValue";
  static constexpr const char* KEY = "key";
  static constexpr const char* KEY_KD_GAME_ID = "kd_game_id";
  static constexpr const char* KEY_EXTEND = "extend";
  // The numbering starts at 2: the first key is plain "extend", and there is no "extend1".
  static constexpr const char* KEY_EXT2 = "extend2";
  static constexpr const char* KEY_EXT3 = "extend3";
  static constexpr const char* KEY_EXT4 = "extend4";
};

// The maker's own module.
struct OmnigateForKD {
  // This text also appears inside the function name "getKeldorId", which ReportSDK asks of the
  // "tools" module and not of this one.
  static constexpr const char* MODULE_NAME = "keldor";
  static constexpr const char* FUNC_GET_VALUE = "getValue";
  static constexpr const char* KEY = "key";
  static constexpr const char* KEY_OPID = "opid";
  static constexpr const char* KEY_OPGAMEID = "opgameid";
};

struct OmnigateStats {
  static constexpr const char* MODULE_NAME = "stats";
  static constexpr const char* FUNC_REPORT = "report";
  // ReportSDK asks this function of the "stats" module for its device data and expects a JSON
  // object as the answer. It writes both names as literals, so a change here does not reach the
  // reporter.
  static constexpr const char* FUNC_GET_DEVICE_INFO = "getDeviceInfo";
  static constexpr const char* KEY_EVENT_ID = "event_id";
  static constexpr const char* KEY_EVENT_LABEL = "event_label";
  static constexpr const char* KEY_DESC = "desc";
  static constexpr const char* KEY_STACK = "stack";
  static constexpr const char* KEY_EXTRA = "extra";
};

struct OmnigateTools {
  static constexpr const char* MODULE_NAME = "tools";
  // The launcher asks "getClientIPInfoJson"; this older name stays for the game code.
  static constexpr const char* FUNC_GET_IPINFO = "getClientIPInfo";
  static constexpr const char* FUNC_GET_LANGUAGE = "getLanguage";
  static constexpr const char* FUNC_GET_COUNTRY = "getCountry";
  static constexpr const char* FUNC_COPY_TOCLIPBOARD = "copyToClipboard";
  static constexpr const char* FUNC_ALERT = "alert";
  static constexpr const char* FUNC_GET_PACKAGE_NAME = "getPackageName";
  // The answer to this one becomes the game_ver field of a client-log report. ReportSDK spells
  // "tools" and "getVersionName" itself, so the constant and that literal have to be kept in step
  // by hand.
  static constexpr const char* FUNC_GET_VERSION_NAME = "getVersionName";
  static constexpr const char* FUNC_SET_SCREEN_LIGHT = "setScreenLight";
  static constexpr const char* FUNC_SAVE_DATA = "saveData";
  static constexpr const char* FUNC_GET_DATA = "getData";
  // The device id of the reports comes from "getDeviceInfo", not from this one.
  static constexpr const char* FUNC_GET_DEVICE_ID = "getDeviceId";
  static constexpr const char* FUNC_GET_COLLECTION_DATA = "getCollectionData";
  static constexpr const char* FUNC_GET_SHORT_VERSION = "getShortVersion";
  static constexpr const char* FUNC_GET_BUILD_VERSION = "getBuildVersion";
  // The identifier and its text are spelled differently. The text is what crosses to the SDK;
  // renaming the identifier affects C++ users alone, while changing the text changes the call.
  static constexpr const char* FUNC_JAIBREAK = "isJailBreak";
  static constexpr const char* FUNC_GET_INFO_PLIST_VALUE = "getInfoPlistValue";
  static constexpr const char* FUNC_GET_META_DATA = "getMetaData";
  static constexpr const char* FUNC_GET_VERSION_CODE = "getVersionCode";
  static constexpr const char* FUNC_GET_APP_NAME = "getAppName";
  static constexpr const char* KEY = "key";
  static constexpr const char* KEY_VALUE = "value";
  static constexpr const char* KEY_TOOLS_TITLE = "tools_title";
  static constexpr const char* KEY_TOOLS_CONTENT = "tools_content";
  static constexpr const char* KEY_TOOLS_BUTTON = "tools_button";
};

struct OmnigatePlatform {
  static constexpr const char* MODULE_NAME = "platform";
  // KEY_SHOW_LOGO below has the same text, "showLogo". This one belongs in the funcName argument
  // and that one in the dictionary; swapping them would still compile and send the same text.
  static constexpr const char* FUNC_SHOW_LOGO = "showLogo";
  static constexpr const char* FUNC_INIT = "init";
  static constexpr const char* FUNC_LOGIN = "login";
  static constexpr const char* FUNC_LOGOUT = "logout";
  static constexpr const char* FUNC_PAY = "pay";
  static constexpr const char* FUNC_EXIT = "exit";
  static constexpr const char* FUNC_OTHER_FUNCTION = "otherFunction";
  static constexpr const char* FUNC_HAS_FORUM = "hasForum";
  static constexpr const char* FUNC_OPEN_FORUM = "openForum";
  static constexpr const char* FUNC_HAS_USER_CENTER = "hasUserCenter";
  static constexpr const char* FUNC_OPEN_USER_CENTER = "openUserCenter";
  // In the two customer service names the identifiers say CUSOMER while the texts say "Customer",
  // so search for the text and the identifier separately.
  static constexpr const char* FUNC_HAS_CUSOMER_SERVICE = "hasCustomerService";
  static constexpr const char* FUNC_OPEN_CUSOMER_SERVICE = "openCustomerService";
  static constexpr const char* FUNC_HAS_FLOAT_WINDOW = "hasFloatWindow";
  static constexpr const char* FUNC_OPEN_FLOAT_WINDOW = "openFloatWindow";
  static constexpr const char* FUNC_CLOSE_FLOAT_WINDOW = "closeFloatWindow";
  static constexpr const char* FUNC_ENTER_GAME = "enterGame";
  static constexpr const char* FUNC_CREATE_ROLE = "createRole";
  static constexpr const char* FUNC_LEVEL_UP = "levelUp";
  static constexpr const char* FUNC_OPEN_LOGIN_PAGE = "openLoginPage";
  static constexpr const char* FUNC_OPEN_HOME_PAGE = "openHomePage";
  static constexpr const char* FUNC_HAS_GUEST = "hasGuest";
  static constexpr const char* FUNC_GUEST_UPGRADE = "guestUpgrade";
  static constexpr const char* FUNC_HAS_LOGOUT = "hasLogout";
  static constexpr const char* FUNC_PAY_ORDER_ID = "payOrderId";
  static constexpr const char* FUNC_HAS_PLATFORM_PAY = "hasPlatformPay";
  static constexpr const char* FUNC_REPORT = "report";
  static constexpr const char* FUNC_GET_SIM_TYPE = "getSIMType";
  static constexpr const char* FUNC_OPERATOR_PAY_FILTER = "operatorPayFilter";
  // The pay functions put PAY first in the identifier and last in the text, as in FUNC_PAY_EGAME
  // and "egamePay". Look the text up here instead of deriving it from the name.
  static constexpr const char* FUNC_PAY_EGAME = "egamePay";
  static constexpr const char* FUNC_PAY_UNICOM = "unicomPay";
  static constexpr const char* FUNC_PAY_MOBILE = "mobilePay";
  static constexpr const char* FUNC_PAY_MOBILE_MM = "mobilemmPay";
  static constexpr const char* FUNC_PLAYING_PAUSE = "playingPause";
  static constexpr const char* FUNC_EXIT_GAME = "exitGame";
  static constexpr const char* KEY_SHOW_LOGO = "showLogo";
  static constexpr const char* KEY_OTHER_NAME = "otherFuncName";
  static constexpr const char* KEY_OTHER_PARAMS = "otherFuncParams";
  static constexpr const char* KEY_CHANGE_PAY = "changepay";
  static constexpr const char* KEY_PRICE = "price";
  static constexpr const char* KEY_PRODUCT_ID = "productId";
  static constexpr const char* KEY_PRODUCT_NAME = "productName";
  static constexpr const char* KEY_PRODUCT_DESC = "productDesc";
  static constexpr const char* KEY_POINT_RATE = "pointRate";
  static constexpr const char* KEY_POINT_NAME = "pointName";
  static constexpr const char* KEY_ORDER_TITLE = "orderTitle";
  static constexpr const char* KEY_PAY_EXTRA = "payExtra";
  static constexpr const char* KEY_ROLE_ID = "role_id";
  static constexpr const char* KEY_ROLE_NAME = "role_name";
  // The key is "level", without the role prefix of its neighbours "role_id" and "role_name". The
  // client-log report has its own field name for a role's level, "role_level", so the two texts
  // are not interchangeable.
  static constexpr const char* KEY_ROLE_LEVEL = "level";
  static constexpr const char* KEY_SERVER_ID = "server_id";
  static constexpr const char* KEY_SERVER_NAME = "server_name";
  // Key styles are mixed within this struct: "roleCreateTime" and "opSid" are camel case,
  // "server_id" and "vip_grade" use underscores, and "changepay" is lower case throughout. Copy a
  // key exactly as it stands, because no code here normalises it.
  static constexpr const char* KEY_ROLE_CREATE_TIME = "roleCreateTime";
  static constexpr const char* KEY_VIP_GRADE = "vip_grade";
  static constexpr const char* KEY_OP_SID = "opSid";
  static constexpr const char* KEY_EVENT_ID = "event_id";
  static constexpr const char* KEY_DESC = "desc";
};

}  // namespace OmnigateV4
