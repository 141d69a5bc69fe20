// The listing as the page's worker hands it over (packListing in worker.js): the figures' texts
// joined in one string, their props' in another, and their numbers in typed arrays. Thousands of
// figures then cost the page a few copies rather than an object apiece, and a figure's entry is
// made only when something asks for it.

// A figure's numbers in packed.numbers, kFields to a figure: where its text ends in packed.texts,
// its groups, its human parts, where its props end in packed.propEnds, its props not listed.
const kFields = 5;
const [kTextEnd, kGroups, kHuman, kPropsEnd, kUnlistedProps] = [0, 1, 2, 3, 4];

// The packed listing's reader: { groups, unlistedGroups, count, human(i), text(i), figure(i) },
// figure(i) being { text, groups, human, props, unlistedProps } as the core lists a figure.
export function unpackListing(packed) {
  const { groups, unlistedGroups, texts, props, numbers, propEnds } = packed;
  const at = (i, field) => numbers[i * kFields + field];
  const text = (i) => texts.slice(i === 0 ? 0 : at(i - 1, kTextEnd), at(i, kTextEnd));
  const propsOf = (i) => {
    const names = [];
    for (let p = i === 0 ? 0 : at(i - 1, kPropsEnd); p < at(i, kPropsEnd); ++p) {
      names.push(props.slice(p === 0 ? 0 : propEnds[p - 1], propEnds[p]));
    }
    return names;
  };
  return {
    groups,
    unlistedGroups,
    count: numbers.length / kFields,
    human: (i) => at(i, kHuman),
    text,
    figure: (i) => ({
      text: text(i),
      groups: at(i, kGroups),
      human: at(i, kHuman),
      props: propsOf(i),
      unlistedProps: at(i, kUnlistedProps),
    }),
  };
}
