# Sourced by run.sh and test.sh: the cmake options that build the program against the platform
# emulator at http://127.0.0.1:<port> (the program reads its addresses from the build, nothing else).
EMULATOR_GOOGLE_CLIENT_ID=velcarion-desktop.emulator

# emulator_cmake_options <port>: prints one option a line.
emulator_cmake_options() {
  local url="http://127.0.0.1:$1"
  printf '%s\n' \
    "-DVELCARION_PLATFORM_BASE_URL=$url" "-DVELCARION_SITE_URL=$url" \
    "-DVELCARION_GOOGLE_CLIENT_ID=$EMULATOR_GOOGLE_CLIENT_ID" \
    "-DVELCARION_GOOGLE_AUTH_ENDPOINT=$url/google/o/oauth2/v2/auth" \
    "-DVELCARION_GOOGLE_TOKEN_ENDPOINT=$url/google/token" \
    "-DVELCARION_CHECKOUT_SCRIPT_URL=$url/gateway/v1/checkout.js"
}
