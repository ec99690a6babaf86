// The least a program can do to show the application's main page: one GTK window with one WebKit web view that loads
// the embedded front end from the page scheme, as the application's main window does (same assets, same policy
// header, same window size, colours and data folders), and nothing else: no bridge, status item, daemon or popover.
// The start-up bench holds the application against it.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "context.hpp"
#include "rulvo_platform/assets.hpp"
#include "rulvo_platform/gtk_platform.hpp"
#include "rulvo_platform/shell_config.hpp"

namespace {

struct Page {
    rulvo_platform::AssetTable assets;
    std::string policy;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* page = static_cast<const Page*>(data);
    rulvo_platform::serve_page_request(request, page->assets, page->policy);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const rulvo_platform::ShellConfig shell = rulvo_desktop_lib::run::inner().shell;
    const rulvo_platform::WindowDefinition& main_window = shell.windows.front();
    static Page page{shell.assets, shell.content_security_policy};

    const std::string& identifier = shell.identifier;
    const std::string data = fmt::format("{}/{}", g_get_user_data_dir(), identifier);
    const std::string cache = fmt::format("{}/{}", g_get_user_cache_dir(), identifier);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    const std::string scheme(rulvo_platform::page_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &page, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), main_window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(main_window.size.width),
                                static_cast<int>(main_window.size.height));
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    const GdkRGBA background{main_window.background.red / 255.0, main_window.background.green / 255.0,
                             main_window.background.blue / 255.0, main_window.background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    const std::string url = std::string(rulvo_platform::page_origin) + main_window.url;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    g_object_unref(manager);
    return 0;
}
