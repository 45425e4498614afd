/* The floor of the bridge round-trip benchmark (bridge_bench.py): the least a GTK 3 + WebKitGTK 4.1
 * host can do to answer a page's bridge calls. It shows the page at <url> in a 1200 x 820 window
 * and runs the scripts of <scripts file> (texts separated by NUL bytes: a `window.ipc` shim that
 * posts straight to the script message handler, then the page scripts as Velorin renders them,
 * with a fixed invoke key) at document start in every frame, as Velorin does. Then every call gets
 * the same fixed refusal, without decoding the call or deciding anything:
 *
 *   - the `ipc` URI scheme (registered secure and CORS-enabled, answered on the main thread as
 *     Velorin's is): OPTIONS gets the CORS answer, anything else status 200 with
 *     "<status header>: error", Content-Type application/json, the CORS headers and <answer> as
 *     the body; the request's headers and body are not read;
 *   - the script message handler "ipc": the error id is taken from the message text (the first
 *     number after "error":) and "<bridge global>.runCallback(<id>, <answer>)" evaluated in the
 *     page.
 *
 * On SIGTERM it prints how many requests and messages it answered, so that the benchmark can
 * tell which transport the page used.
 *
 * usage: bench_bridge_floor <url> <scripts file> <status header> <bridge global> <answer JSON>
 */

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    const char* status_header;
    const char* bridge_global;
    GBytes* answer;
    GBytes* empty;
    char* answer_text;
    WebKitWebView* view;
    unsigned long posts;
    unsigned long preflights;
    unsigned long messages;
} Floor;

static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    Floor* floor = data;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const gboolean preflight = method && strcmp(method, "OPTIONS") == 0;
    GBytes* body = preflight ? floor->empty : floor->answer;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, NULL);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (preflight) {
        ++floor->preflights;
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    } else {
        ++floor->posts;
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        soup_message_headers_append(headers, floor->status_header, "error");
        soup_message_headers_append(headers, "Content-Type", "application/json");
    }
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", floor->status_header);
    webkit_uri_scheme_response_set_http_headers(response, headers); /* takes the headers */
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer data) {
    (void)manager;
    Floor* floor = data;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    ++floor->messages;
    char* text = jsc_value_to_string(value);
    /* The page's calls carry no payload that could hold this text before the envelope's own
     * member. */
    const char* member = strstr(text, "\"error\":");
    if (member) {
        const unsigned long id = strtoul(member + strlen("\"error\":"), NULL, 10);
        char* script =
            g_strdup_printf("%s.runCallback(%lu, %s)", floor->bridge_global, id, floor->answer_text);
        webkit_web_view_evaluate_javascript(floor->view, script, -1, NULL, NULL, NULL, NULL, NULL);
        g_free(script);
    }
    g_free(text);
}

static void add_scripts(WebKitUserContentManager* content, const char* path) {
    gchar* all = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(path, &all, &size, &error)) {
        fprintf(stderr, "bridge_floor: %s\n", error->message);
        exit(2);
    }
    for (gsize start = 0; start < size;) {
        const char* text = all + start;
        const gsize length = strnlen(text, size - start);
        if (length > 0) {
            WebKitUserScript* script = webkit_user_script_new(
                text, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
        start += length + 1;
    }
    g_free(all);
}

static gboolean on_sigterm(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr,
                "usage: %s <url> <scripts file> <status header> <bridge global> <answer JSON>\n",
                argv[0]);
        return 2;
    }
    if (!gtk_init_check(NULL, NULL)) {
        fprintf(stderr, "bridge_floor: cannot open a display\n");
        return 101;
    }

    Floor floor = {0};
    floor.status_header = argv[3];
    floor.bridge_global = argv[4];
    floor.answer_text = argv[5];
    floor.answer = g_bytes_new_static(argv[5], strlen(argv[5]));
    floor.empty = g_bytes_new_static("", 0);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, &floor, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_scripts(content, argv[2]);
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), &floor);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bridge floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    floor.view = WEBKIT_WEB_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(floor.view, argv[1]);

    g_unix_signal_add(SIGTERM, on_sigterm, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    printf("ipc scheme: %lu requests, %lu preflights; message channel: %lu messages\n",
           floor.posts, floor.preflights, floor.messages);
    fflush(stdout);
    return 0;
}
