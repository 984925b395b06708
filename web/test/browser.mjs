// How the tests start the system's chromium: headless, with a profile of
// its own, and nothing that reaches for the network (this machine has none,
// and a test must not depend on it). Run as root, chromium needs its sandbox
// off.
export function launchOptions(userDataDir) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return { executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args };
}
