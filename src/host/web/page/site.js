// Where the site's files are: beside the page, or in tarvendel.html, the whole site in one
// file (project/finish_site.mjs), in the page itself, which names them by data: URLs.
export const siteUrl = window.tarvendelUrl || ((name) => name);
