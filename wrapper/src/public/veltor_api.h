/*
 * The exported interface of libVelTorSDKWrapper.
 *
 * A host application configures one or more application stores, starts, shows, hides and
 * closes applets (each in a runtime program of its own), registers script APIs, proxy
 * methods and lifecycle handlers, and answers the calls applets make to them.
 *
 * Conventions:
 * - Results are 0 on success or one of the negative codes below.
 * - Every callback runs on a thread of the library, never on the thread that called an
 *   export and never under a lock of the library, so a callback may call any export. It may
 *   run before the export that caused it has returned.
 * - Every text a callback receives belongs to the library and is valid only during the call.
 * - Parameter handles are owned by the host from creation until veltor_destory_params.
 * - Texts the host passes are read during the call and copied where kept; the host keeps
 *   ownership of them.
 * - Each runtime that has connected (an "applet" below) has its own worker thread (more with
 *   the "workers" setting); the callbacks that concern it run there, in order while it has
 *   one thread. Nothing for the host is dropped: every answer and every lifecycle event is
 *   delivered once. While 1000 jobs or 32 MiB of an applet's messages wait for its worker,
 *   the library reads nothing more from that runtime, which waits until the host's
 *   callbacks have caught up.
 * - Requests to a runtime (veltor_invoke_api, veltor_invoke_back, veltor_applet_proc_info,
 *   veltor_search_app, veltor_applet_bind_list, veltor_performance_record, veltor_applet_info,
 *   veltor_call_applet_event) each have a deadline: 60 seconds, or the store's
 *   "request_timeout_ms" (read when the runtime connects). Their callback or handler is
 *   called exactly once when the export returned 0: with the answer, with the timeout
 *   failure at the deadline, or with the connection-lost failure when the runtime goes
 *   first; an answer that comes after that is dropped.
 * - No export waits for a runtime's answer. An export that sends a message to a runtime
 *   waits at most 5 seconds for room on its socket; a runtime that does not read for that
 *   long has its link cut (which then counts as a failed link). Only the starts and the
 *   set-up can wait longer, for the start interval (veltor_set_start_interval).
 * - An "applet id" must be at least 16 bytes long wherever an export changes or asks a
 *   running applet (VELTOR_ERROR_APPID_EMPTY otherwise); the few that accept any non-empty
 *   id say so.
 * - VELTOR_ERROR_UNLOADED: once the host process has begun to exit (the library's exit
 *   handler has run), every export that reaches a runtime or a registration returns it and
 *   does nothing. Each export's list of results below is in the order it checks them.
 */
#ifndef VELTOR_API_H
#define VELTOR_API_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTOR_EXPORT __attribute__((visibility("default")))

/* Result codes. */
#define VELTOR_OK 0
#define VELTOR_ERROR_FAILED (-1)                 /* no pending call under that id; a send failed */
#define VELTOR_ERROR_EXE_NOT_FOUND (-100)        /* the runtime bundle ("exe_path") is missing or a file */
#define VELTOR_ERROR_APPID_EMPTY (-101)          /* applet id null, empty, too short or unsafe */
#define VELTOR_ERROR_APPSTORE_EMPTY (-102)       /* store name null or empty */
#define VELTOR_ERROR_CONFIG_NOT_FOUND (-103)     /* no configuration set up for the store */
#define VELTOR_ERROR_APPKEY_EMPTY (-104)         /* configuration without "appkey" */
#define VELTOR_ERROR_SECRET_EMPTY (-105)         /* configuration without "secret" */
#define VELTOR_ERROR_DOMAIN_EMPTY (-106)         /* configuration without "domain" */
#define VELTOR_ERROR_START_FAILED (-107)         /* no runtime could be started or served */
#define VELTOR_ERROR_NOT_INITIALIZED (-109)      /* a start before any store was set up */
#define VELTOR_ERROR_APPLET_RUNNING (-111)       /* the applet runs (it was shown) or is starting */
#define VELTOR_ERROR_INVALID_INTERVAL (-112)     /* start interval out of range */
#define VELTOR_ERROR_INVALID_PARAM (-113)        /* a required argument is null, empty or invalid */
#define VELTOR_ERROR_CONNECTION_LOST (-114)      /* only in callbacks: the runtime's link failed */
#define VELTOR_ERROR_QRCODE_EMPTY (-115)         /* QR-code text null or empty */
#define VELTOR_ERROR_UNLOADED (-116)             /* the host process is exiting */
#define VELTOR_ERROR_TIMEOUT (-117)              /* only in callbacks: no answer within the deadline */
#define VELTOR_ERROR_APPID_NO_EXISTS (-200)      /* no runtime is connected for the applet id */
#define VELTOR_ERROR_INVALID_JSON (-600)         /* a text that must be JSON is not */
#define VELTOR_ERROR_BACK_NO_CLIENT (-601)       /* veltor_invoke_back: no runtime connected */
#define VELTOR_ERROR_BACK_SEND_FAILED (-602)     /* veltor_invoke_back: the request was not sent */
#define VELTOR_ERROR_CUSTOM_INFO_FAILED (-603)   /* veltor_applet_proc_info: not asked */
#define VELTOR_ERROR_APPKEY_MISMATCH (-604)      /* store set up before with another "appkey" */
#define VELTOR_ERROR_DOMAIN_MISMATCH (-605)      /* ... with another "domain" */
#define VELTOR_ERROR_SECRET_MISMATCH (-606)      /* ... with another "secret" */
#define INVALID_STRETCH_NUMBER (-700)            /* frameset stretch outside 20..80 */
#define VELTOR_ERROR_FRAMESET_SEND_FAILED (-701) /* the frameset request was not sent */
#define VELTOR_ERROR_SEARCH_TEXT_EMPTY (-800)    /* veltor_search_app: empty search text */

/* The enumerations carry any 32-bit number a host passes (unknown values are accepted and
 * ignored or passed on); the last enumerator of each keeps every such number a valid value. */

/* Lifecycle events. 0 is a registration key only: its handler receives every event. */
typedef enum LifecycleType {
  kLifecycleAny = 0,
  kLifecycleStarted = 1,   /* the applet's runtime connected to the library */
  kLifecycleClosed = 2,    /* its runtime's link ended (not after veltor_close_applet or
                              veltor_close_applet_async), or a restart it asked for failed */
  kLifecycleHidden = 3,    /* veltor_hide_applet, or the runtime hid its window */
  kLifecycleShown = 4,     /* veltor_show_applet(_v2), or the runtime showed its window */
  kLifecycleDomReady = 5,  /* the applet's first page is ready */
  kLifecycleReserved = 6,  /* never raised */
  kLifecycleErrorPage = 7, /* the runtime shows its failure page (the applet did not open) */
  kLifecycleTypeAnyInt32 = -0x7FFFFFFF - 1
} LifecycleType;

/* Where a host API is callable from: the applet's own pages and service, or web pages
 * shown inside an applet's web view. */
typedef enum VelTorApiType {
  kVelTorAppletApi = 0,
  kVelTorWebViewApi = 1,
  kVelTorApiTypeAnyInt32 = -0x7FFFFFFF - 1
} VelTorApiType;

/* What veltor_applet_proc_info asks for; 0 is the applet window's geometry. */
typedef enum VelTorAppletProcInfoType {
  kVelTorProcInfoWindowGeometry = 0,
  kVelTorAppletProcInfoTypeAnyInt32 = -0x7FFFFFFF - 1
} VelTorAppletProcInfoType;

/* Which argument list a host API handler takes. */
typedef enum CustomApiVersion {
  kCustomApiVersion0 = 0,
  kCustomApiVersion1 = 1,
  kCustomApiVersionAnyInt32 = -0x7FFFFFFF - 1
} CustomApiVersion;

/* A parameter handle: one JSON value (null until the first member is set). */
typedef void* VelTorParams;

/* A host API call from an applet: api is the name, params the call's arguments as JSON text,
 * callback_id the number to answer with (veltor_callback_success or veltor_callback_failure,
 * from any thread, during or after the call; each id is answered once). */
typedef void (*VelTorApiHandler)(const char* api, const char* params, void* user_data, int callback_id);
/* The same with the calling applet's id. */
typedef void (*VelTorApiHandlerV2)(const char* api, const char* params, void* user_data, int callback_id,
                                   const char* appid);
/* A proxy method call from a runtime: params is JSON text; answer it like a host API call. */
typedef void (*VelTorProxyHandler)(const char* appid, const char* method, void* user_data, int callback_id,
                                   const char* params);
typedef void (*VelTorLifecycleHandler)(LifecycleType event, const char* appid, void* user_data);
typedef void (*VelTorSdkLifecycleHandler)(void* user_data);
/* result: 0 when the runtime closed its link, VELTOR_ERROR_CONNECTION_LOST when it failed. */
typedef void (*VelTorCloseCallback)(const char* appid, void* user_data, int result);
/* The answer handlers of requests to a runtime. Each is called exactly once for a request whose
 * export returned 0: with the compact JSON of the runtime's answer; at the request's deadline
 * (see the conventions above) with {"errCode":-117,"errMsg":"timeout"}; or, when the runtime
 * goes first (its link closes or fails, it is closed, restarted or replaced), with
 * {"errCode":-114,"errMsg":"connection lost"}. A late answer is dropped. A request whose
 * export returned a failure is never answered. */
typedef void (*VelTorResultCallback)(const char* data, void* user_data);
/* The result of the back-button and custom-info handlers is not looked at. */
typedef int (*VelTorBackHandler)(const char* appid, const char* data, void* user_data);
typedef int (*VelTorCustomInfoHandler)(const char* appid, const char* data, void* user_data);

/* ---- Set-up and parameter handles. ---- */

/* Sets up the application store `appstore` (a name of the host's choosing) from the members
 * of `config`: "appkey", "secret" and "domain" (texts, required), and optional settings (see
 * the README). The handle is read during the call; the host still frees it. The store name
 * wins over a member "appstore" only as the key it is kept under. The first set-up of the
 * process starts the library's socket server and one helper-mode runtime; its start result
 * is not reported here: whenever it does not run (its start failed, it died or was closed),
 * the next set-up starts it again, and so does the next applet start when it had connected
 * before it ended. A set-up also removes the parameter files
 * (holding the store's secrets) that hosts killed during their starts left in the store's
 * data folder.
 * Returns 0; -102 appstore null or empty; -113 config null; -104, -105, -106 a required
 * member missing or not a text; -113 a "webview.user_agent" that is not printable ASCII;
 * -604, -605, -606 the store was set up before with other credentials (the first stays);
 * -107 the socket server cannot run (the configuration is kept).
 * Callbacks: the veltor_sdk_lifecycle handler, once the helper runtime has connected.
 * Blocks: only for the start interval, when one is set. */
VELTOR_EXPORT int veltor_init_with_config(const char* appstore, VelTorParams config);
/* As veltor_init_with_config with the configuration as a JSON object text (JSON null counts as
 * an empty object). Here the store name also replaces any member "appstore" of the text.
 * Returns the same codes, with -113 for a null text and -600 for a text that is not JSON;
 * a JSON value other than an object gives -104. */
VELTOR_EXPORT int veltor_init_with_json(const char* appstore, const char* json);
/* Sets the level of the library's log ("debug", "info", "warn" or "error", exactly) and of
 * every connected runtime; runtimes that connect later get it with their first page.
 * Returns 0; -113 level null or another word; -116 (the library's own level is set);
 * -1 the level could not be sent to at least one runtime. */
VELTOR_EXPORT int veltor_set_log_level(const char* level);
/* Spaces runtime starts (applet starts, the helper and pre-started runtimes) at least
 * interval_ms apart; the start that comes too early waits on its caller's thread. 0 (the
 * default) turns spacing off.
 * Returns 0; -116; -112 below 0 or above 2147483. */
VELTOR_EXPORT int veltor_set_start_interval(int interval_ms);
/* A new handle holding JSON null; never NULL. */
VELTOR_EXPORT VelTorParams veltor_create_params(void);
/* A new handle holding the members of the JSON object text `json`; never NULL. A null text,
 * one that is not JSON or not an object gives an empty handle (and a log line). */
VELTOR_EXPORT VelTorParams veltor_build_params(const char* json);
/* Sets member `key` to the text `value` (a copy), replacing any member of that name.
 * Returns 0 (also, doing nothing, when params, key or value is NULL); -113 when key is
 * "webview.user_agent" and the value holds a byte outside printable ASCII. */
VELTOR_EXPORT int veltor_params_set(VelTorParams params, const char* key, const char* value);
/* Sets member `key` to the JSON integer `value`. Returns 0 (nothing set for a NULL handle or
 * key). */
VELTOR_EXPORT int veltor_params_set_int(VelTorParams params, const char* key, int value);
/* Sets member `key` to the JSON value the text `json` holds (object, array, number, ...).
 * Returns 0 (nothing set when an argument is NULL); -113 as veltor_params_set for the user
 * agent, tested on the text as written; -600 the text is not JSON (nothing set). */
VELTOR_EXPORT int veltor_params_set_object(VelTorParams params, const char* key, const char* json);
/* Removes member `key` when present. Returns 0 always. */
VELTOR_EXPORT int veltor_params_del(VelTorParams params, const char* key);
/* Frees the handle (NULL is ignored); it must not be used again. Returns 0. */
VELTOR_EXPORT int veltor_destory_params(VelTorParams params);

/* ---- Starting applets. ---- */

/* Starts applet `appid` of store `appstore` in a runtime program: hands it to a pre-started
 * runtime of the store when there is one, else spawns the bundle's program. 0 means the
 * runtime was asked, not that the applet opened: the lifecycle events tell (Started, then
 * DomReady, or ErrorPage; Closed when it ends). Register lifecycle handlers, host APIs and
 * proxy methods before the start: their names travel with it. After the applet's first
 * page, the library pre-starts one runtime for the store's next start (setting
 * "preload_process_number" "0" turns that off).
 * One runtime per applet: while the applet's runtime is still starting (spawned or handed
 * over, not connected yet) a further start returns -111 and the first start's events tell;
 * while its runtime is still closing (after a close, or the end of its link), the start
 * waits for it to end (a closed runtime gets 10 s, then SIGTERM and 5 s more, then SIGKILL).
 * Returns 0; -102 appstore null or empty; -101 appid null, shorter than 16 bytes, or not
 * usable as a file name; -116; -109 no set-up has succeeded yet in this process; -107 the
 * socket server cannot run, the parameter file cannot be written, the program not spawned,
 * or a closing runtime of the applet could not be ended; -111 the applet's runtime is
 * connected already (it is sent "show_applet" instead; no lifecycle event) or is starting;
 * -103 no configuration for the store; -104, -105, -106 the store's "appkey", "secret" or
 * "domain" is empty; -100 the runtime bundle was not found, or "exe_path" names a file
 * (it must name the bundle folder).
 * Callbacks: the applet's lifecycle handlers, on its worker thread.
 * Blocks: for the start interval, when one is set; for a closing runtime of the applet to
 * end (at most about 21 s); never for the runtime it starts. */
VELTOR_EXPORT int veltor_start_applet(const char* appstore, const char* appid);
/* As veltor_start_applet with per-start settings: every text member of `params` that is a
 * key of the start-parameter table (for example "page_path", "start_params",
 * "window_width", "remote_debug") overrides the store's; "workers" sets the applet's
 * worker threads. The handle is read during the call and may be freed right after; NULL
 * starts with the store's settings only. Same results. */
VELTOR_EXPORT int veltor_start_applet_params(const char* appstore, const char* appid, VelTorParams params);
/* Starts the applet that a QR-code text names; the runtime resolves it through the platform
 * server and then connects as that applet (Started, DomReady, Closed name the applet's id).
 * qr_user_id is optional (NULL or empty: none is sent). Returns -102, -115 (code null or
 * empty), then the results of veltor_start_applet (never -101 or -111). */
VELTOR_EXPORT int veltor_start_applet_qrcode(const char* appstore, const char* qrcode, const char* qr_user_id);

/* ---- Controlling running applets. ---- */

/* Tells the applet's runtime to close and forgets it at once: veltor_is_applet_open answers 0
 * from here on, and requests still waiting on it are answered with the connection-lost
 * failure on its worker thread. No lifecycle event follows (not even Closed). A runtime
 * that has not ended 10 s after its close is ended (SIGTERM, then SIGKILL 5 s later).
 * Returns 0; -116; -101; -200 no runtime connected for the applet (also once closed). */
VELTOR_EXPORT int veltor_close_applet(const char* appid);
/* Tells the applet's runtime to close; `callback` runs once its link has ended, on the
 * applet's worker thread, with 0 (closed) or -114 (link failed), instead of the Closed
 * lifecycle event. A runtime that has not ended 10 s after its close is ended as with
 * veltor_close_applet (so the callback runs then at the latest).
 * Returns 0; -116; -101; -113 callback NULL; -200 no runtime connected. */
VELTOR_EXPORT int veltor_close_applet_async(const char* appid, VelTorCloseCallback callback, void* user_data);
/* veltor_close_applet for every connected runtime, the helper runtime included (pre-started
 * runtimes that hold no applet yet end with the host's process). Returns 0; -116. */
VELTOR_EXPORT int veltor_close_all_applet(void);
/* Hides the applet's window. Raises Hidden on the applet's worker thread. Returns 0; -116;
 * -101; -200. */
VELTOR_EXPORT int veltor_hide_applet(const char* appid);
/* Shows the applet's window. Raises Shown on the applet's worker thread. Returns 0; -116;
 * -101; -200. */
VELTOR_EXPORT int veltor_show_applet(const char* appid);
/* As veltor_show_applet, passing `flags` to the runtime unchanged. */
VELTOR_EXPORT int veltor_show_applet_v2(const char* appid, int flags);
/* Accepts a window position and moves nothing. Any non-empty appid. Returns 0; -116; -101
 * appid null or empty; -113 width or height negative. */
VELTOR_EXPORT int veltor_set_position(const char* appid, int x, int y, int width, int height);
/* 1 when the applet's runtime is connected, else 0 (also for NULL, and while exiting). Any
 * non-empty appid. */
VELTOR_EXPORT int veltor_is_applet_open(const char* appid);
/* Accepts a protocol name and program and registers nothing. Returns 0; -113 either NULL or
 * empty. */
VELTOR_EXPORT int veltor_register_protocol(const char* protocol, const char* exe);
/* The size of the buffer veltor_applet_path needs: the length in bytes of the folder of the
 * applet's files, as its runtime reported it, plus 1. Any non-empty appid. Returns that
 * size; -101; -116; -200 no runtime connected or no folder reported. */
VELTOR_EXPORT int veltor_applet_path_size(const char* appid);
/* Copies that folder and a terminating NUL into `buffer`, which holds at least
 * veltor_applet_path_size(appid) bytes (the host owns it). Returns 0; -101; -113 buffer
 * NULL; -116; -200 as above (nothing written). */
VELTOR_EXPORT int veltor_applet_path(const char* appid, char* buffer);
/* Sets the first frame's share, in percent, of a two-frame applet window (a window of one
 * column, any applet that is not a frameset applet, has no share to set and stays as it is;
 * the command has no answer). Returns 0; -101;
 * -116; -200; -700 stretch outside 20..80 (tested after -200); -701 not sent. */
VELTOR_EXPORT int veltor_frameset_stretch(const char* appid, int stretch);
/* Swaps the two frames of a two-frame applet window (a window of one column stays as it
 * is). Returns 0; -101; -116; -200; -701. */
VELTOR_EXPORT int veltor_frameset_swap(const char* appid);
/* Releases a block the library allocated for the host. No export hands out such a block
 * today; NULL is ignored. Never pass it anything else. */
VELTOR_EXPORT void veltor_free_string(void* block);

/* ---- Lifecycle. ---- */

/* Registers `handler` for the applet's events of `type` (kLifecycleAny: every event) for its
 * next start: the runtime that connects for the applet takes the registrations (and hands
 * them on to a runtime that replaces it on a restart); they end with it, so register again
 * before starting the applet again. A second handler for the same applet and type before
 * the start is ignored (the first stays; still 0).
 * Returns 0; -116; -101; -113 handler NULL; -200 the applet's runtime is connected already.
 * Callbacks: handler(event, appid, user_data) on the applet's worker thread. */
VELTOR_EXPORT int veltor_register_lifecycle(const char* appid, LifecycleType type, VelTorLifecycleHandler handler,
                                            void* user_data);
/* Registers the handler that runs once the helper-mode runtime (started by the first set-up)
 * has connected; register it before the first set-up (after that connection it never runs).
 * A later call replaces handler and user data. Returns 0; -113 handler NULL; -116.
 * Callbacks: handler(user_data) on the helper runtime's worker thread. */
VELTOR_EXPORT int veltor_sdk_lifecycle(VelTorSdkLifecycleHandler handler, void* user_data);

/* ---- Host APIs, proxy methods and answers. ---- */

/* Registers `handler` for each of the comma-separated API names in `apis` (white space around
 * a name is dropped), for applets started after this call. A name registered again for the
 * same type replaces the earlier handler. NULL apis or handler, or an unknown type, registers
 * nothing (no result; while exiting, nothing either).
 * Callbacks: handler(api, params, user_data, callback_id) on the calling applet's worker
 * thread, each time an applet calls the API; answer every call. */
VELTOR_EXPORT void veltor_register_api(VelTorApiType type, const char* apis, VelTorApiHandler handler,
                                       void* user_data);
/* As veltor_register_api with a handler that also receives the calling applet's id. */
VELTOR_EXPORT void veltor_register_api_v2(VelTorApiType type, const char* apis, VelTorApiHandlerV2 handler,
                                          void* user_data);
/* Registers `handler` for the proxy method `method` (runtimes ask the host through it, for
 * example for offline packages), for runtimes started after this call; a second registration
 * of the name replaces the first.
 * Returns 0; -113 method NULL or empty, or handler NULL; -116.
 * Callbacks: handler(appid, method, user_data, callback_id, params) on the applet's worker
 * thread; answer it like a host API call. */
VELTOR_EXPORT int veltor_register_proxy(const char* method, VelTorProxyHandler handler, void* user_data);
/* Calls the function `api` that the applet's pages registered, with the text `params`. The
 * runtime serves kVelTorWebViewApi calls, in the web views inside its pages; it leaves
 * kVelTorAppletApi calls unanswered (their callback hears the deadline's failure).
 * Returns 0; -101; -113 api NULL or empty, params NULL, or another type; -116; -200 no
 * runtime connected, or the request could not be sent.
 * Callbacks: callback(data, user_data) exactly once, on the applet's worker thread: the
 * answer, the timeout or the connection-lost failure (see VelTorResultCallback); NULL
 * callback: the answer is dropped. */
VELTOR_EXPORT int veltor_invoke_api(VelTorApiType type, const char* appid, const char* api, const char* params,
                                    VelTorResultCallback callback, void* user_data);
/* Answers the host API or proxy call `callback_id` with success; `answer` (read during the
 * call, NULL counts as an empty object) becomes the result the applet sees. Any thread, also
 * from inside the handler.
 * Returns 0; -116; -1 no call waits under the id (unknown, answered already, a call that
 * wants no answer, or the id of one of the host's own requests); -200 the calling runtime has
 * gone, or the answer could not be sent. */
VELTOR_EXPORT int veltor_callback_success(int callback_id, VelTorParams answer);
/* The same as veltor_callback_success. */
VELTOR_EXPORT int veltor_callback_res(int callback_id, VelTorParams answer);
/* Answers the call `callback_id` with failure (put the reason into "errMsg"). Returns 0;
 * -116; -200 no call waits under the id, its runtime has gone, or the answer was not sent. */
VELTOR_EXPORT int veltor_callback_failure(int callback_id, VelTorParams answer);

/* ---- Host hooks. ---- */

/* Asks the applet to go back a page, as its back button would. Returns 0; -101; -113
 * handler NULL; -116; -601 no runtime connected; -602 the request was not sent.
 * Callbacks: handler(appid, data, user_data) exactly once, on the applet's worker thread:
 * the runtime's answer {"close_window": true when the applet went back a page, false when it
 * did not: nothing to go back to, a cover page or overlay closed instead, the applet not
 * running, or the user chose to stay on the page}, or the timeout or connection-lost failure
 * (see VelTorResultCallback). */
VELTOR_EXPORT int veltor_invoke_back(const char* appid, VelTorBackHandler handler, void* user_data);
/* Asks the applet's runtime for information of `type` (0: its window geometry, answered as
 * {"x","y","width","height"}); params is a JSON text passed along. Returns 0; -101; -113
 * params or handler NULL; -116; -603 params not JSON, no runtime connected, or not sent.
 * Callbacks: handler(appid, data, user_data) exactly once, on the applet's worker thread:
 * the answer, or the timeout or connection-lost failure (see VelTorResultCallback). A type
 * the runtime does not know is not answered: its handler hears the timeout. */
VELTOR_EXPORT int veltor_applet_proc_info(const char* appid, VelTorAppletProcInfoType type, const char* params,
                                          VelTorCustomInfoHandler handler, void* user_data);

/* ---- Events and queries. ---- */

/* Sends the text `params` to the applet's service as a custom event. An empty text sends
 * nothing and returns 0. Returns 0; -101; -113 params NULL; -116; -200 no runtime connected,
 * or the event was not sent. */
VELTOR_EXPORT int veltor_send_custom_event(const char* appid, const char* params);
/* Asks the platform server, through the applet's runtime, for applets matching
 * `search_text`. Any non-empty appid. Returns 0; -101; -113 text or callback NULL; -800 text
 * empty; -116; -200 no runtime connected, or not sent.
 * Callbacks: callback(data, user_data) exactly once, on the applet's worker thread (see
 * VelTorResultCallback). */
VELTOR_EXPORT int veltor_search_app(const char* appid, const char* search_text, VelTorResultCallback callback,
                                    void* user_data);
/* Asks for one page of the store's applet list, through the helper runtime (with the store's
 * credentials). Returns 0; -102; -113 app_class or callback NULL; -116; -200 the helper
 * runtime is not connected (not yet, or it has ended: see veltor_init_with_config for when
 * it is started again), or not sent; -103 no configuration for the store.
 * Callbacks: callback(data, user_data) exactly once, on the helper runtime's worker thread
 * (see VelTorResultCallback). */
VELTOR_EXPORT int veltor_applet_bind_list(const char* appstore, const char* app_class, int app_status,
                                          bool contain_forbidden, int page_no, int page_size,
                                          VelTorResultCallback callback, void* user_data);
/* Asks the applet's runtime for its performance records. Returns 0; -101; -113 callback
 * NULL; -116; -200 no runtime connected, or not sent.
 * Callbacks: callback(data, user_data) exactly once, on the applet's worker thread (see
 * VelTorResultCallback). */
VELTOR_EXPORT int veltor_performance_record(const char* appid, VelTorResultCallback callback, void* user_data);
/* Asks the applet's runtime for the applet's information. Returns and callbacks as
 * veltor_performance_record. */
VELTOR_EXPORT int veltor_applet_info(const char* appid, VelTorResultCallback callback, void* user_data);
/* Sends the event `event` with the text `params` to the applet's window. Returns 0; -101;
 * -113 event NULL or empty, params or callback NULL; -116; -200 no runtime connected, or not
 * sent. The runtime does not answer events: callback(data, user_data) is called exactly once,
 * on the applet's worker thread, with the timeout failure at the deadline (the event has
 * reached the runtime by then unless the runtime stalled), or with the connection-lost
 * failure when the runtime goes first (see VelTorResultCallback). */
VELTOR_EXPORT int veltor_call_applet_event(const char* appid, const char* event, const char* params,
                                           VelTorResultCallback callback, void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* VELTOR_API_H */
