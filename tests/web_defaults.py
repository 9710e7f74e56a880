#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Changes a printer's default paper through the printer application's web
pages, in headless Chromium: the first tray becomes the default source on
the printing defaults page, and US Letter the paper in it on the media page.

usage: web_defaults.py BASE_URL PRINTER SCREENSHOT PROFILE_DIR ICON_DIR

Checks that every page comes from the server itself, saves a screenshot of
the printer's page, prints what it did and exits non-zero on any failure.
It also writes the icons the printer's page shows, as the browser fetched
them, into ICON_DIR (header-icon.png, printer-icon.png, page-icon.png), and
prints the size at which the browser decoded each image and the text of
the header bar.
"""
import base64
import os
import re
import sys
from urllib.parse import urlparse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import Select, WebDriverWait


def outside_resources(driver, base):
    """Addresses of scripts, styles, images and links to another host."""
    host = urlparse(base).netloc
    found = []
    for tag, attribute in (("script", "src"), ("link", "href"), ("img", "src"), ("iframe", "src")):
        for element in driver.find_elements(By.TAG_NAME, tag):
            value = element.get_attribute(attribute) or ""
            if re.match(r"https?://", value) and urlparse(value).netloc != host:
                found.append(value)
    return found


# The bytes at an address, fetched by the page itself, in base64.
FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(reply => reply.ok ? reply.arrayBuffer() : Promise.reject(reply.status))
  .then(body => {
    let text = "";
    for (const byte of new Uint8Array(body)) text += String.fromCharCode(byte);
    done(btoa(text));
  })
  .catch(failure => done("failed: " + failure));
"""


def fetched(driver, address, name):
    data = driver.execute_async_script(FETCH, address)
    if data.startswith("failed: "):
        raise SystemExit(f"{name} {address}: {data}")
    return base64.b64decode(data)


def save_icons(driver, icon_dir):
    """The icons of the page in view: the header bar's, the printer's status
    image and the page's own (the browser's tab), each written to a file;
    the images' sizes as the browser decoded them."""
    driver.set_script_timeout(20)
    print("header bar:", " ".join(driver.find_element(By.CSS_SELECTOR, "div.header").text.split()))
    shown = (("header-icon", "div.header img"), ("printer-icon", "div.content img[src$='/icon-md.png']"))
    for name, selector in shown:
        image = driver.find_element(By.CSS_SELECTOR, selector)
        WebDriverWait(driver, 20).until(lambda d: image.get_property("complete"))
        width, height = image.get_property("naturalWidth"), image.get_property("naturalHeight")
        address = image.get_property("src")
        with open(os.path.join(icon_dir, name + ".png"), "wb") as out:
            out.write(fetched(driver, address, name))
        print(f"{name}: {width}x{height} shown from {urlparse(address).path}")
    address = driver.find_element(By.CSS_SELECTOR, "link[rel~='icon']").get_property("href")
    with open(os.path.join(icon_dir, "page-icon.png"), "wb") as out:
        out.write(fetched(driver, address, "page-icon"))
    print(f"page-icon: from {urlparse(address).path}")


def save_form(driver, page):
    driver.find_element(By.CSS_SELECTOR, "form#form input[type=submit]").click()
    try:
        WebDriverWait(driver, 20).until(lambda d: "Changes saved" in d.page_source)
    except TimeoutException:
        raise SystemExit(f"{page}: the form was not saved; the page says:\n{driver.page_source[:2000]}")


def main():
    base, printer, screenshot, profile, icon_dir = sys.argv[1:6]
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(1280, 2400)  # every form button in view
    try:
        for page in ("/", f"/{printer}/", f"/{printer}/printing", f"/{printer}/media", f"/{printer}/jobs"):
            driver.get(base + page)
            outside = outside_resources(driver, base)
            if outside:
                raise SystemExit(f"{page} loads from outside the machine: {outside}")
        driver.get(f"{base}/{printer}/printing")
        Select(driver.find_element(By.NAME, "media-source")).select_by_value("tray-1")
        save_form(driver, "printing defaults")
        print("default source: tray-1")
        driver.get(f"{base}/{printer}/media")
        Select(driver.find_element(By.NAME, "ready0-size")).select_by_value("na_letter_8.5x11in")
        save_form(driver, "media")
        print("tray-1 holds: na_letter_8.5x11in")
        driver.get(f"{base}/{printer}/")
        driver.set_window_size(1280, 1000)
        save_icons(driver, icon_dir)
        if not driver.save_screenshot(screenshot):
            raise SystemExit("no screenshot")
        print(f"screenshot: {screenshot}")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
