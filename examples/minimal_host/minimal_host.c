/* A minimal VelTor host: sets up one application store from a JSON file, serves the host API
 * "host_echo", starts one applet, prints what happens and closes the applet on Ctrl-C.
 *
 *   minimal_host CONFIG.json APPLET_ID
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <veltor/veltor_api.h>

static const char kStore[] = "main";
static sem_t quit_requested; /* Ctrl-C, SIGTERM or the applet's own close */
static sem_t link_closed;    /* the runtime has ended its link after our close */

static void OnSignal(int signal_number) { (void)signal_number; sem_post(&quit_requested); }

/* The library calls the handlers below on its own worker threads. */
static void OnLifecycle(LifecycleType event, const char* appid, void* user_data) {
  static const char* const names[] = {"any", "started", "closed", "hidden", "shown", "dom_ready", "", "error_page"};
  (void)user_data;
  printf("lifecycle %s %s\n", event >= 0 && event <= 7 ? names[event] : "?", appid);
  fflush(stdout);
  if (event == kLifecycleClosed) sem_post(&quit_requested);
}

/* Answers with the call's own arguments (an answer may also come later, from any thread). */
static void OnHostEcho(const char* api, const char* params, void* user_data, int callback_id, const char* appid) {
  (void)user_data;
  printf("api %s from %s: %s\n", api, appid, params);
  fflush(stdout);
  VelTorParams answer = veltor_create_params();
  veltor_params_set(answer, "host", "minimal_host");
  veltor_params_set_object(answer, "echo", params);
  veltor_callback_success(callback_id, answer);
  veltor_destory_params(answer);
}

static void OnClosed(const char* appid, void* user_data, int result) {
  (void)user_data;
  printf("closed %s %d\n", appid, result);
  fflush(stdout);
  sem_post(&link_closed);
}

static char* ReadText(const char* path) {
  static char text[65536];
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  text[fread(text, 1, sizeof text - 1, file)] = '\0';
  fclose(file);
  return text;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s CONFIG.json APPLET_ID\n", argv[0]);
    return 2;
  }
  const char* appid = argv[2];
  const char* config = ReadText(argv[1]);
  if (config == NULL) {
    perror(argv[1]);
    return 1;
  }
  sem_init(&quit_requested, 0, 0);
  sem_init(&link_closed, 0, 0);
  struct sigaction action = {.sa_handler = OnSignal};
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);

  /* The store, then the handler and the API, then the start: their names travel with it. */
  int result = veltor_init_with_json(kStore, config);
  if (result == VELTOR_OK) result = veltor_register_lifecycle(appid, kLifecycleAny, OnLifecycle, NULL);
  veltor_register_api_v2(kVelTorAppletApi, "host_echo", OnHostEcho, NULL);
  if (result == VELTOR_OK) result = veltor_start_applet(kStore, appid);
  if (result != VELTOR_OK) {
    fprintf(stderr, "minimal_host: failed with %d\n", result);
    return 1;
  }

  while (sem_wait(&quit_requested) != 0 && errno == EINTR) {
  }
  if (veltor_close_applet_async(appid, OnClosed, NULL) == VELTOR_OK) {
    struct timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 10;
    while (sem_timedwait(&link_closed, &limit) != 0 && errno == EINTR) {
    }
  }
  veltor_close_all_applet(); /* also the helper runtime that the set-up started */
  return 0;
}
