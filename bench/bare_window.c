/* The smallest GTK 3 + WebKitGTK 4.1 program that shows a web page in a window: a 1200 x 820
 * window holding one web view that loads the URL given as the only argument. It is the yardstick
 * of the cold-start benchmark (cold_start.py): Velorin should start no slower than this and use
 * no more than 5 % more memory. It sets nothing that the engine would otherwise choose itself
 * (default web context, default data folders), which is what a bare program gets. */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <url>\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(NULL, NULL)) {
        fprintf(stderr, "bare_window: cannot open a display\n");
        return 101;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
